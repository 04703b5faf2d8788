#include "Platform/TextInput/ProcessReader.h"

namespace {

// Enough that a few processes whose reads never end leave room for everyone else (each such
// process holds one thread at most, its reads being shared).
constexpr int readerThreads = 128;

// The reads under way, by process id (main thread only).
QHash<qint64, QFuture<ProcessIdentity>>& underWay() {
    static QHash<qint64, QFuture<ProcessIdentity>> reads;
    return reads;
}

}  // namespace

QThreadPool& ProcessReader::readers() {
    static QThreadPool* const pool = [] {
        auto* threads = new QThreadPool;
        threads->setMaxThreadCount(readerThreads);
        return threads;
    }();
    return *pool;
}

QFuture<ProcessIdentity> ProcessReader::identityRead(qint64 pid) {
    underWay().removeIf([](const auto& read) { return read.value().isFinished(); });
    if (const auto found = underWay().constFind(pid); found != underWay().cend())
        return *found;
    QFuture<ProcessIdentity> read =
        QtConcurrent::run(&readers(), [pid] { return ProcessIdentity::of(pid); });
    underWay().insert(pid, read);
    return read;
}

QCoro::Task<QHash<qint64, ProcessIdentity>> ProcessReader::identities(QList<qint64> pids) {
    QHash<qint64, QFuture<ProcessIdentity>> reads;
    for (const qint64 pid : pids) {
        if (pid > 0 && !reads.contains(pid))
            reads.insert(pid, identityRead(pid));
    }
    // One deadline for them all: they run side by side.
    const auto end = std::chrono::steady_clock::now() + deadline;
    QHash<qint64, ProcessIdentity> identities;
    for (auto read = reads.cbegin(); read != reads.cend(); ++read) {
        const std::optional<ProcessIdentity> identity = co_await valueBy(read.value(), end);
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
