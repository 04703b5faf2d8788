#pragma once

#include <QHash>
#include <QList>
#include <chrono>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>

#include <qcoro/qcorotask.h>

#include "Platform/TextInput/ProcessIdentity.h"
#include "Support/Async.h"

// Reads of what the kernel shows of other processes, each on a thread of its own and awaited
// within a deadline: a process can make a read through its root never return (a FUSE file
// that never answers, a hung network file system), and such a read must hold up neither the
// owner search nor the shared worker pool. A read past the deadline is abandoned: its thread
// ends whenever the read does, and nobody waits for it, quitting included. Called on the main
// thread.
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
        co_return co_await valueWithin(start(std::move(read)), deadline);
    }

private:
    template <typename F>
    static SharedResult<std::invoke_result_t<F>> start(F read) {
        SharedResult<std::invoke_result_t<F>> result;
        try {
            std::thread([read = std::move(read), result]() mutable {
                result.set(read());
            }).detach();
        } catch (const std::system_error&) {
            // Without a thread the value never comes, and the read counts as past its deadline.
        }
        return result;
    }
    static SharedResult<ProcessIdentity> identityRead(qint64 pid);
};
