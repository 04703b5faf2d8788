#pragma once

#include "Platform/TextInput/AtspiBus.h"
#include "Platform/TextInput/AtspiFocusOwner.h"
#include "Platform/TextInput/ProcessIdentity.h"

// The owner of the active window where the display server names the process of the client
// that made it: the connections to the accessibility bus of that process, or of its sandbox
// instance (a sandboxed application reaches the bus through its sandbox's proxy), as the bus
// daemon knows them. Every other connection is ignored, whatever it reports: it neither
// receives text nor makes the owner unknown. A window whose process has no connection is off
// the bus; the registry's list of applications, which any client can change, decides
// nothing. A connection counts for a process only while that process is the one that made
// it: a process id can be taken by a later process once its first has ended. Who a process
// is, is read within a deadline: a process whose reads do not answer makes the owner unknown.
class ProcessFocusOwner : public AtspiFocusOwner {
    Q_OBJECT
public:
    using AtspiFocusOwner::AtspiFocusOwner;

    // The active window's process, as the display server names it.
    struct ActiveProcess {
        // 0 where there is no active window or its process cannot be told.
        qint64 process = 0;
        // Why not, for log lines.
        QString detail;
        // What the display server calls the window's application, where it says.
        QString appId;
    };
    // A connection to the bus, with who its process is (read where it might decide the owner).
    struct Claimant {
        AtspiBus::Connection connection;
        ProcessIdentity identity;
    };

    QCoro::Task<FocusOwner> find(std::shared_ptr<AtspiBus> bus) final;

    // The rule, over what the display server and the bus daemon said.
    static FocusOwner judge(qint64 windowProcess, const ProcessIdentity& window,
                            const QList<Claimant>& claimants);

protected:
    virtual QCoro::Task<ActiveProcess> activeProcess() = 0;
};
