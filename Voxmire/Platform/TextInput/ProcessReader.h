#pragma once

#include <QCoreApplication>
#include <QFuture>
#include <QFutureWatcher>
#include <QHash>
#include <QList>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <chrono>
#include <memory>
#include <optional>
#include <type_traits>

#include <qcoro/qcorotask.h>

#include "Platform/TextInput/ProcessIdentity.h"
#include "Support/Async.h"
#include "Support/Clock.h"

// Reads of what the kernel shows of other processes, each on a thread of its own and awaited
// within a deadline: a process can make a read through its root never return (a FUSE file
// that never answers, a hung network file system), and such a read must hold up neither the
// owner search nor the shared worker pool. A read past the deadline is abandoned: its thread
// is free again whenever the read ends, and nobody waits for it, quitting included. Called on
// the main thread.
class ProcessReader {
public:
    static constexpr std::chrono::milliseconds deadline{400};

    // Who each process is; not known past the deadline. While a read of a process is under
    // way, another search waits for the same read rather than starting a thread of its own:
    // a process that never answers holds one thread however often it is asked about.
    static QCoro::Task<QHash<qint64, ProcessIdentity>> identities(QList<qint64> pids);
    static QCoro::Task<ProcessIdentity> identity(qint64 pid);

    // Runs `read` on a thread of its own; none past the deadline.
    template <typename F>
    static QCoro::Task<std::optional<std::invoke_result_t<F>>> within(F read) {
        co_return co_await valueBy(QtConcurrent::run(&readers(), std::move(read)),
                                   std::chrono::steady_clock::now() + deadline);
    }

private:
    // The read's value if it comes by `end`. Each waiter watches the read on its own: a
    // future holds one continuation only. A wait ends, with none, at the deadline or when the
    // application object goes first, so that no search is left suspended at exit; its watcher
    // goes with it, whether or not the read ever ends.
    template <typename T>
    static QCoro::Task<std::optional<T>> valueBy(QFuture<T> read,
                                                 std::chrono::steady_clock::time_point end) {
        if (read.isFinished())
            co_return read.result();
        if (QCoreApplication::closingDown() || !QCoreApplication::instance())
            co_return std::nullopt;
        auto once = std::make_shared<ResumeOnce<T>>();
        auto* watcher = new QFutureWatcher<T>(QCoreApplication::instance());
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, once] {
            watcher->deleteLater();
            once->resume(watcher->result());
        });
        QObject::connect(watcher, &QObject::destroyed, [once] { once->resume(std::nullopt); });
        watcher->setFuture(read);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        Clock::system().schedule(std::max(left, std::chrono::milliseconds(0)), watcher,
                                 [watcher, once] {
                                     watcher->deleteLater();
                                     once->resume(std::nullopt);
                                 });
        co_return co_await *once;
    }
    // Threads never waited for: the pool is never destroyed, so quitting joins none of them.
    // A read that never ends holds one; when all are held, a read waits for one and counts as
    // past its deadline.
    static QThreadPool& readers();
    static QFuture<ProcessIdentity> identityRead(qint64 pid);
};
