#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>

// The accessibility bus on, as a desktop with assistive technologies has it, so that the
// dictation key can be installed without the launch's own prompt.
void enableAccessibilityBus();
// The accessibility bus off, as most desktops have it (no screen reader running). The test
// desktop's applications still publish their windows to it (QT_LINUX_ACCESSIBILITY_ALWAYS_ON).
void disableAccessibilityBus();

// The application binary started by a test, with its log collected; killed at the end of
// the test when it still runs. A `launcher` (a program and its arguments) runs it, when
// given, with the binary and its arguments after its own.
class RunningApp {
public:
    static constexpr std::chrono::seconds kTimeout{30};

    RunningApp(const QProcessEnvironment& environment, const QStringList& arguments = {},
               const QStringList& launcher = {});
    ~RunningApp();
    RunningApp(const RunningApp&) = delete;
    RunningApp& operator=(const RunningApp&) = delete;

    // Waits until the log holds `line`.
    bool logged(const QString& line);
    bool running() const { return process_.state() == QProcess::Running; }
    qint64 pid() const { return process_.processId(); }
    void terminate() { process_.terminate(); }
    // Ends the process at once (SIGKILL), as a crash would, and waits for its end.
    void kill();
    // Ends the application's whole process group at once (SIGKILL), as the end of a session
    // or an out-of-memory killer does, and waits for its end. The application leads a group
    // of its own, as a shell with job control starts it.
    void killGroup();

    // The exit status of a normal exit, or -1 after a crash or a timeout.
    int exitCode();
    QString log() const { return log_; }

private:
    QProcess process_;
    QString log_;
};
