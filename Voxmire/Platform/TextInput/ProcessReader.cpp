#include "Platform/TextInput/ProcessReader.h"

namespace {

// The reads under way, by process id (main thread only).
QHash<qint64, SharedResult<ProcessIdentity>>& underWay() {
    static QHash<qint64, SharedResult<ProcessIdentity>> reads;
    return reads;
}

}  // namespace

SharedResult<ProcessIdentity> ProcessReader::identityRead(qint64 pid) {
    if (const auto found = underWay().constFind(pid); found != underWay().cend())
        return *found;
    SharedResult<ProcessIdentity> read = start([pid] { return ProcessIdentity::of(pid); });
    underWay().insert(pid, read);
    read.onReady([pid](const ProcessIdentity&) { underWay().remove(pid); });
    return read;
}

QCoro::Task<QHash<qint64, ProcessIdentity>> ProcessReader::identities(QList<qint64> pids) {
    QHash<qint64, SharedResult<ProcessIdentity>> reads;
    for (const qint64 pid : pids) {
        if (pid > 0 && !reads.contains(pid))
            reads.insert(pid, identityRead(pid));
    }
    // One deadline for them all: they run side by side.
    const auto end = std::chrono::steady_clock::now() + deadline;
    QHash<qint64, ProcessIdentity> identities;
    for (auto read = reads.cbegin(); read != reads.cend(); ++read) {
        const auto left = std::max(std::chrono::milliseconds(0),
                                   std::chrono::duration_cast<std::chrono::milliseconds>(
                                       end - std::chrono::steady_clock::now()));
        const std::optional<ProcessIdentity> identity = co_await valueWithin(read.value(), left);
        identities.insert(read.key(), identity.value_or(ProcessIdentity{}));
    }
    co_return identities;
}

QCoro::Task<ProcessIdentity> ProcessReader::identity(qint64 pid) {
    // Named before the await: g++ 12 mishandles a braced list inside one.
    const QList<qint64> pids{pid};
    const QHash<qint64, ProcessIdentity> identities = co_await ProcessReader::identities(pids);
    co_return identities.value(pid);
}
