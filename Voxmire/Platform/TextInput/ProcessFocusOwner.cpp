#include "Platform/TextInput/ProcessFocusOwner.h"

#include "Support/Async.h"

namespace {

FocusOwner unknown(const QString& detail) {
    return {FocusOwner::Kind::unknown, {}, std::nullopt, detail};
}

struct Identified {
    ProcessIdentity window;
    QList<ProcessFocusOwner::Claimant> claimants;
};

// Who the window's process is and, where it runs in a sandbox, who each connection's is.
Identified identify(qint64 windowProcess, const QList<AtspiBus::Connection>& connections) {
    Identified identified{ProcessIdentity::of(windowProcess), {}};
    const bool sandboxed = !identified.window.sandboxInstance.isEmpty();
    for (const AtspiBus::Connection& connection : connections) {
        ProcessIdentity identity;
        if (sandboxed && connection.process != windowProcess)
            identity = ProcessIdentity::of(connection.process);
        identified.claimants.append({connection, identity});
    }
    return identified;
}

}  // namespace

QCoro::Task<FocusOwner> ProcessFocusOwner::find(std::shared_ptr<AtspiBus> bus) {
    const ActiveProcess active = co_await activeProcess();
    if (active.process == 0)
        co_return unknown(active.detail);
    const auto connections = co_await bus->connections();
    if (!connections.ok())
        co_return unknown(QStringLiteral("the accessibility bus did not list its connections"));
    auto read = [process = active.process, listed = connections.value] {
        return identify(process, listed);
    };
    const Identified identified = co_await runOnWorker(std::move(read));
    co_return judge(active.process, identified.window, identified.claimants);
}

FocusOwner ProcessFocusOwner::judge(qint64 windowProcess, const ProcessIdentity& window,
                                    const QList<Claimant>& claimants) {
    QStringList services;
    for (const Claimant& claimant : claimants) {
        const AtspiBus::Connection& connection = claimant.connection;
        // A connection whose process is unknown might be the window's.
        if (connection.process == 0)
            return unknown(QStringLiteral("the bus daemon cannot tell the process of %1")
                               .arg(connection.service));
        if (connection.process == windowProcess || claimant.identity.sharesSandboxWith(window))
            services.append(connection.service);
    }
    if (!services.isEmpty())
        return {FocusOwner::Kind::application, services, std::nullopt, {}};
    return {FocusOwner::Kind::offBus,
            {},
            std::nullopt,
            QStringLiteral("the active window's process %1 (%2) has no connection to the "
                           "accessibility bus")
                .arg(windowProcess)
                .arg(window.program())};
}
