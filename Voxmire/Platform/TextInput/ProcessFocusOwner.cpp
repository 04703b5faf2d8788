#include "Platform/TextInput/ProcessFocusOwner.h"

#include "Platform/TextInput/ProcessReader.h"

namespace {

using Seen = ProcessIdentity::Seen;

FocusOwner unknown(const QString& detail) {
    return {FocusOwner::Kind::unknown, {}, std::nullopt, detail, {}};
}

// Where the window runs in a sandbox, the processes of the other connections, which may be
// its sandbox's proxy.
QList<qint64> sandboxCandidates(qint64 windowProcess, const ProcessIdentity& window,
                                const QList<AtspiBus::Connection>& connections) {
    QList<qint64> candidates;
    if (window.seen != Seen::known || window.sandboxInstance.isEmpty())
        return candidates;
    for (const AtspiBus::Connection& connection : connections) {
        if (connection.process != windowProcess && connection.started != 0)
            candidates.append(connection.process);
    }
    return candidates;
}

QString cannotLook(const ProcessIdentity& identity) {
    return identity.seen == Seen::ended ? QStringLiteral("has ended")
                                        : QStringLiteral("could not be looked at");
}

}  // namespace

QCoro::Task<FocusOwner> ProcessFocusOwner::find(std::shared_ptr<AtspiBus> bus) {
    const ActiveProcess active = co_await activeProcess();
    if (active.process == 0)
        co_return unknown(active.detail);
    const auto connections = co_await bus->connections();
    if (!connections.ok())
        co_return unknown(QStringLiteral("the accessibility bus did not list its connections"));
    const ProcessIdentity window = co_await ProcessReader::identity(active.process);
    const QHash<qint64, ProcessIdentity> others = co_await ProcessReader::identities(
        sandboxCandidates(active.process, window, connections.value));
    QList<Claimant> claimants;
    for (const AtspiBus::Connection& connection : connections.value)
        claimants.append({connection, connection.process == active.process
                                          ? window
                                          : others.value(connection.process)});
    FocusOwner owner = judge(active.process, window, claimants);
    owner.appId = active.appId;
    co_return owner;
}

FocusOwner ProcessFocusOwner::judge(qint64 windowProcess, const ProcessIdentity& window,
                                    const QList<Claimant>& claimants) {
    if (window.seen != Seen::known)
        return unknown(QStringLiteral("the active window's process %1 %2")
                           .arg(windowProcess)
                           .arg(cannotLook(window)));
    const bool sandboxed = !window.sandboxInstance.isEmpty();
    QStringList services;
    for (const Claimant& claimant : claimants) {
        const AtspiBus::Connection& connection = claimant.connection;
        const ProcessIdentity& identity = claimant.identity;
        // A connection whose process is unknown might be the window's.
        if (connection.process == 0)
            return unknown(QStringLiteral("the bus daemon cannot tell the process of %1")
                               .arg(connection.service));
        // The process that made it has ended: whoever holds it now is not known to be anyone.
        if (connection.started == 0)
            continue;
        const bool candidate = connection.process == windowProcess || sandboxed;
        if (!candidate || identity.seen == Seen::ended ||
            (identity.started != 0 && identity.started != connection.started))
            continue;
        if (identity.seen == Seen::unknown)
            return unknown(QStringLiteral("the process %1 of %2 %3")
                               .arg(connection.process)
                               .arg(connection.service, cannotLook(identity)));
        if (connection.process == windowProcess || identity.sharesSandboxWith(window))
            services.append(connection.service);
    }
    if (!services.isEmpty())
        return {FocusOwner::Kind::application, services, std::nullopt, {}, {}};
    return {FocusOwner::Kind::offBus,
            {},
            std::nullopt,
            QStringLiteral("the active window's process %1 (%2) has no connection to the "
                           "accessibility bus")
                .arg(windowProcess)
                .arg(window.program()),
            {}};
}
