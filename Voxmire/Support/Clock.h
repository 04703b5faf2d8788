#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <coroutine>
#include <functional>

#include <qcoro/qcorotask.h>

// Where time comes from. Components take a Clock so that tests can pin every timeout
// and threshold without sleeping (tests/harness/fakes/FakeClock).
class Clock {
public:
    using Duration = std::chrono::milliseconds;
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;

    // Wall-clock time in UTC.
    virtual QDateTime now() const = 0;
    // Monotonic time, for durations and deadlines.
    virtual TimePoint monotonicNow() const = 0;
    // Runs `fn` once after `delay` on the context's thread; nothing runs when the
    // context is destroyed first.
    virtual void schedule(Duration delay, QObject* context, std::function<void()> fn) = 0;

    // Suspends the calling coroutine for `delay`; resumes on the main thread.
    QCoro::Task<> sleep(Duration delay);

    // The real clock of the process.
    static Clock& system();
};
