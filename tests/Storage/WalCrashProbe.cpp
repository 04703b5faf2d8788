// Begins two write-ahead entries, commits the first, reports the second and then waits to
// be killed, as a process that dies mid-take would.
// Usage: wal_crash_probe DATA_FOLDER DEFAULTS_FILE
#include <QCoreApplication>
#include <QThread>
#include <cstdio>

#include "Platform/UserDefaults.h"
#include "Storage/RecoveryStore.h"
#include "Storage/TranscriptWAL.h"
#include "Support/Clock.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    UserDefaults defaults(QString::fromLocal8Bit(argv[2]));
    const auto retention = [] { return SettingsStore::RecoveryRetention::oneHour; };
    RecoveryStore recovery(folder, defaults, Clock::system(), retention);
    TranscriptWAL wal(folder, defaults, Clock::system(), recovery, retention);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto settled =
        wal.begin(QStringLiteral("delivered text"), std::nullopt, std::nullopt, now);
    const auto pending = wal.begin(QStringLiteral("  text in flight "), QStringLiteral("Editor"),
                                   QStringLiteral("org.example.Editor"), now);
    wal.commit(settled);
    if (!settled || !pending)
        return 1;
    std::printf("committed %s\npending %s\n", qPrintable(*settled), qPrintable(*pending));
    std::fflush(stdout);
    for (;;)
        QThread::sleep(60);
}
