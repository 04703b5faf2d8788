#pragma once

#include <QString>

// Who a process is, from what the kernel shows of it in /proc: never from what the process
// says about itself. Reads files of other processes, which a hostile one may make slow:
// call it off the main thread.
struct ProcessIdentity {
    // The file name of its executable.
    QString executable;
    // Of a process in a Flatpak sandbox: the sandbox instance's id and its application's id.
    QString sandboxInstance;
    QString sandboxApplication;

    static ProcessIdentity of(qint64 pid);
    // The sandbox fields of a sandbox's description (a key file).
    static ProcessIdentity fromSandboxInfo(const QByteArray& info);

    // The program, as a log line or a frontmost application names it.
    QString program() const {
        return sandboxApplication.isEmpty() ? executable : sandboxApplication;
    }
    // Both processes run in one sandbox instance.
    bool sharesSandboxWith(const ProcessIdentity& other) const {
        return !sandboxInstance.isEmpty() && sandboxInstance == other.sandboxInstance;
    }
};
