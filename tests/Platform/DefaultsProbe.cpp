// Writes a few typed values into a defaults file, as a separate process would.
// Usage: defaults_probe FILE
#include <QCoreApplication>
#include <QDateTime>

#include "Platform/UserDefaults.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    UserDefaults defaults(QString::fromLocal8Bit(argv[1]));
    defaults.set(QStringLiteral("oneElement"), QVariantList{QStringLiteral("only")});
    defaults.set(QStringLiteral("flag"), true);
    defaults.set(QStringLiteral("text"), QStringLiteral("true"));
    defaults.set(QStringLiteral("count"), qint64(9007199254740993));
    defaults.set(QStringLiteral("ratio"), 0.5);
    defaults.set(QStringLiteral("blob"), QByteArray("\x00\x01", 2));
    defaults.set(QStringLiteral("when"),
                 QDateTime(QDate(2026, 2, 3), QTime(4, 5, 6, 789), Qt::UTC));
    defaults.set(QStringLiteral("nested"),
                 QVariantMap{{QStringLiteral("k"), QVariantList{1.5, false}}});
    return 0;
}
