#pragma once

#include <QObject>
#include <QStringList>

class QProcess;

// Takes our key bindings away from sway when this process ends without doing it itself (a
// crash, SIGKILL): a small shell waits on a pipe that only this process holds open. Its end
// without our word "done" means we are gone, and the shell runs the removal: our own program,
// which reads the user's configuration again, as the install does, and leaves the user's
// bindings alone. The shell is a session of its own that
// ignores hang-ups and termination requests and holds no other descriptor of ours, so that
// what ends our process group or session (SIGKILL of the group, the end of a terminal or a
// login) leaves it running. Destroyed after the bindings were removed the ordinary way, it
// is told "done" and ends without a command.
class SwayBindingWatchdog final : public QObject {
    Q_OBJECT
public:
    // `removal`: the program and its arguments; none, nothing is run.
    explicit SwayBindingWatchdog(const QStringList& removal, QObject* parent = nullptr);
    ~SwayBindingWatchdog() override;

    bool isWatching() const;

private:
    QProcess* shell_;
};
