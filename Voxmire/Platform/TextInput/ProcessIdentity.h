#pragma once

#include <QString>

// Who a process is, from what the kernel shows of it in /proc: never from what the process
// says about itself. Reads files of other processes, which a hostile one may make slow or
// never answer: call it only where the read can be abandoned (ProcessReader).
struct ProcessIdentity {
    // The file name of its executable.
    QString executable;
    // Of a process in a Flatpak sandbox: the sandbox instance's id and its application's id.
    QString sandboxInstance;
    QString sandboxApplication;
    // When the process started, in clock ticks since boot: a process id names this process
    // only while its start stays the same. 0 where it was not read.
    qint64 started = 0;

    // What a read found: the process, its sandbox looked at; no process of that id (it has
    // ended, also during the read); or a process whose sandbox could not be looked at (its
    // root could not be opened, its description not read: which is not "no sandbox"), or no
    // answer in time.
    enum class Seen { unknown, known, ended };
    Seen seen = Seen::unknown;

    static ProcessIdentity of(qint64 pid);
    // The sandbox fields of a sandbox's description (a key file).
    static ProcessIdentity fromSandboxInfo(const QByteArray& info);
    // When the process started (as `started`); 0 where there is no such process.
    static qint64 startOf(qint64 pid);
    // The clock of `started`, now.
    static qint64 ticksSinceBoot();
    // The process id a process handle (pidfd) refers to, in this process's namespace; 0 where
    // its process has ended.
    static qint64 processOfHandle(int pidfd);
    // When the process that made a connection to a bus started, where the bus daemon names
    // `pid` for it; 0 where that process has ended, its id perhaps naming a later one. With
    // the daemon's handle on the process (`pidfd`, else -1) it is still that process while the
    // handle says so; without one, a process that started after the connection was there
    // (`seenAt`, on the clock of `started`) did not make it.
    static qint64 startOfMaker(qint64 pid, int pidfd, qint64 seenAt);

    // The program, as a log line or a frontmost application names it.
    QString program() const {
        return sandboxApplication.isEmpty() ? executable : sandboxApplication;
    }
    // Both processes run in one sandbox instance.
    bool sharesSandboxWith(const ProcessIdentity& other) const {
        return !sandboxInstance.isEmpty() && sandboxInstance == other.sandboxInstance;
    }
};
