#include "Platform/Keys/SwayBindingWatchdog.h"

#include <unistd.h>
#include <QProcess>
#include <csignal>

#include "Platform/Log.h"

namespace {

// "$@": the removal's program and its arguments.
const QString script =
    QStringLiteral("read -r word; [ \"$word\" = done ] && exit; [ $# -gt 0 ] && exec \"$@\"");

// In the child before it runs the shell: only calls that are safe after a fork.
void detach() {
    ::setsid();
    for (const int number : {SIGHUP, SIGTERM, SIGINT})
        ::signal(number, SIG_IGN);
    // Its standard input is the pipe; the rest of our descriptors close as it starts.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
}

// The shell ends at once on our word; a hung one is not waited for long.
constexpr int goodbyeLimitMs = 1000;

}  // namespace

SwayBindingWatchdog::SwayBindingWatchdog(const QStringList& removal, QObject* parent)
    : QObject(parent), shell_(new QProcess(this)) {
    shell_->setStandardOutputFile(QProcess::nullDevice());
    shell_->setStandardErrorFile(QProcess::nullDevice());
    shell_->setChildProcessModifier(detach);
    shell_->start(QStringLiteral("sh"), QStringList{QStringLiteral("-c"), script,
                                                    QStringLiteral("voxmire-sway-watchdog")} +
                                            removal);
    if (!shell_->waitForStarted()) {
        qCWarning(lcHotkey).noquote()
            << "cannot start the watchdog of our sway key bindings:" << shell_->errorString();
    }
}

SwayBindingWatchdog::~SwayBindingWatchdog() {
    if (!isWatching())
        return;
    shell_->write("done\n");
    shell_->closeWriteChannel();
    if (!shell_->waitForFinished(goodbyeLimitMs))
        shell_->kill();
    shell_->waitForFinished(goodbyeLimitMs);
}

bool SwayBindingWatchdog::isWatching() const {
    return shell_->state() == QProcess::Running;
}
