#include "harness/desktop/DesktopProgram.h"

#include <unistd.h>
#include <cerrno>
#include <csignal>

#include <QClipboard>
#include <QGuiApplication>

#include "Platform/TextInput/Workspace.h"
#include "harness/TestSupport.h"
#include "harness/desktop/XTestKeyboard.h"

using namespace std::chrono_literals;

namespace {

// Control held over each of the keys, as the user types a shortcut.
void typeShortcuts(XTestKeyboard& keyboard, std::initializer_list<unsigned> keys) {
    keyboard.press(XTestKeyboard::controlL);
    for (const unsigned key : keys) {
        keyboard.press(key);
        keyboard.release(key);
    }
    keyboard.release(XTestKeyboard::controlL);
}

}  // namespace

DesktopProgram::DesktopProgram(const QString& program, const QStringList& arguments,
                               const QProcessEnvironment& environment) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.setProcessEnvironment(environment);
    process_.setChildProcessModifier([] { ::setpgid(0, 0); });
    process_.start(program, arguments);
    if (process_.waitForStarted())
        group_ = process_.processId();
}

DesktopProgram::~DesktopProgram() {
    resume();
    if (group_ == 0)
        return;
    ::kill(pid_t(-group_), SIGKILL);
    process_.waitForFinished(5000);
    // Programs the first one started are not its children, and are not waited for by it.
    TestSupport::spinUntil([&] { return ::kill(pid_t(-group_), 0) != 0 && errno == ESRCH; }, 10s);
}

QStringList DesktopProgram::sandboxed(const QString& program, const QStringList& arguments) {
    return QStringList{QStringLiteral("--dev-bind"),
                       QStringLiteral("/"),
                       QStringLiteral("/"),
                       QStringLiteral("--unshare-pid"),
                       QStringLiteral("--die-with-parent"),
                       program} +
           arguments;
}

bool DesktopProgram::waitUntilFrontmost(Workspace& workspace, const QString& appId) {
    return TestSupport::spinUntil(
        [&] {
            const auto front = workspace.frontmostApplication();
            return front && front->bundleIdentifier == appId;
        },
        30s);
}

bool DesktopProgram::owns(qint64 process) const {
    return group_ != 0 && process > 0 && ::getpgid(pid_t(process)) == pid_t(group_);
}

void DesktopProgram::pause() {
    if (process_.state() == QProcess::Running)
        ::kill(pid_t(process_.processId()), SIGSTOP);
}

void DesktopProgram::resume() {
    if (process_.state() == QProcess::Running)
        ::kill(pid_t(process_.processId()), SIGCONT);
}

QByteArray DesktopProgram::finish() {
    // The event loop keeps running: the program may still ask this process for the clipboard.
    TestSupport::spinUntil([&] { return process_.state() == QProcess::NotRunning; }, 20s);
    return process_.readAllStandardOutput();
}

QString DesktopProgram::copyAll(XTestKeyboard& keyboard) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // What was there before, which a late word of an earlier owner's change may still show.
    const QString before = clipboard->text();
    int changes = 0;
    const auto counter = QObject::connect(clipboard, &QClipboard::dataChanged, [&] { ++changes; });
    typeShortcuts(keyboard, {XTestKeyboard::letterA, XTestKeyboard::letterC});
    QString copied;
    TestSupport::spinUntil([&] { return changes > 0 && (copied = clipboard->text()) != before; },
                           30s);
    QObject::disconnect(counter);
    return copied == before ? QString() : copied;
}
