#include "harness/desktop/FocusAnnouncer.h"

#include "harness/TestSupport.h"

using namespace std::chrono_literals;

FocusAnnouncer::FocusAnnouncer(Claim claim) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList options;
    if (claim == Claim::focusFloodingWindowEvents)
        options << QStringLiteral("--flood-window-events");
    else if (claim != Claim::focus)
        options << QStringLiteral("--active-window");
    if (claim == Claim::focusActiveWindowAndRegistry)
        options << QStringLiteral("--unembed-others") << QStringLiteral("--name")
                << QStringLiteral("org.gnome.TextEditor");
    process_.start(QStringLiteral(FOCUS_ANNOUNCER), options);
    ready_ = awaitLine("READY ").has_value();
}

FocusAnnouncer::~FocusAnnouncer() {
    TestSupport::quitHelper(process_);
}

std::optional<QByteArray> FocusAnnouncer::awaitLine(const QByteArray& prefix) {
    std::optional<QByteArray> found;
    TestSupport::spinUntil(
        [&] {
            pending_ += process_.readAllStandardOutput();
            qsizetype end;
            while (!found && (end = pending_.indexOf('\n')) >= 0) {
                const QByteArray line = pending_.left(end);
                pending_.remove(0, end + 1);
                if (line.startsWith(prefix))
                    found = line.mid(prefix.size());
            }
            return found || process_.state() == QProcess::NotRunning;
        },
        20s);
    return found;
}

bool FocusAnnouncer::waitForAnnouncement() {
    // Announcements printed before now do not count.
    pending_ += process_.readAllStandardOutput();
    pending_.clear();
    return awaitLine("ANNOUNCED").has_value();
}

QByteArray FocusAnnouncer::ask(const QByteArray& command, const QByteArray& answerPrefix) {
    process_.write(command + '\n');
    return awaitLine(answerPrefix).value_or(QByteArray());
}

QString FocusAnnouncer::text() {
    return QString::fromUtf8(QByteArray::fromBase64(ask("text", "TEXT ")));
}

int FocusAnnouncer::timesAskedForWindows() {
    return ask("asked", "ASKED ").toInt();
}

int FocusAnnouncer::windowEventsSent() {
    return ask("sent", "SENT ").toInt();
}
