#pragma once

#include <QObject>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "Platform/DisplayWakeLock.h"

// Keeps the display awake while the user dictates: held from the start of recording
// until the orchestrator is idle again. Main thread only. The desktop answers
// asynchronously; a release that comes while the lock is still being taken drops the
// lock as soon as it arrives.
class DisplayWakefulnessAssertion final : public QObject {
    Q_OBJECT
public:
    static const QString assertionName;

    // Without a lock: the desktop's idle inhibition on the session bus.
    explicit DisplayWakefulnessAssertion(std::unique_ptr<DisplayWakeLock> lock = {});
    ~DisplayWakefulnessAssertion() override;

    // Takes the lock unless it is held or being taken.
    void acquire();

    // Drops the held lock; nothing when none is held. A failed release is not retried.
    void release();

    // The held lock's cookie; none while no lock is held (also while one is being taken).
    std::optional<quint32> assertionID() const { return assertionID_; }

private:
    QCoro::Task<> takeLock();
    QCoro::Task<> dropLock(quint32 cookie);

    std::unique_ptr<DisplayWakeLock> lock_;
    std::optional<quint32> assertionID_;
    bool acquiring_ = false;
    bool releaseWhenAcquired_ = false;
};
