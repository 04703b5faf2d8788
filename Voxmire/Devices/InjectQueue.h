#pragma once

#include <QObject>
#include <coroutine>
#include <map>
#include <mutex>
#include <set>

#include <qcoro/qcorotask.h>

class InjectSlot;

// Puts the insertions of concurrently finished takes in release order. A take reserves a
// numbered slot at the key release, awaits the slot's turn right before typing, and
// releases the slot when it is over, whatever the outcome. A turn comes once every
// earlier slot has been released. Reservation is thread-safe; the turn bookkeeping is
// confined to the queue's thread (the main thread).
class InjectQueue : public QObject {
public:
    using Slot = quint64;

    explicit InjectQueue(QObject* parent = nullptr);

    // The one queue of the process.
    static InjectQueue& shared();

    // The next slot number, in call order; never suspends.
    Slot reserve();
    // Reserves a slot held by a guard that releases it exactly once.
    InjectSlot reserveSlot();
    // Returns once every slot below `slot` has been released. Each slot is awaited at
    // most once.
    QCoro::Task<> awaitTurn(Slot slot);
    // Marks the slot done and lets the turn move on. Releasing again, or releasing a slot
    // the turn has passed, changes nothing. Callable from any thread.
    void release(Slot slot);

    // Every slot below this number has been released; it is the slot whose turn it is.
    Slot completedThrough() const { return completedThrough_; }
    // Slots released out of order that the turn has not reached yet.
    std::size_t pendingReleases() const { return released_.size(); }

private:
    struct TurnAwaiter;

    std::mutex reservationLock_;
    Slot nextSlot_ = 0;
    Slot completedThrough_ = 0;
    std::set<Slot> released_;
    std::map<Slot, std::coroutine_handle<>> waiters_;
};
