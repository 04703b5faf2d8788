#pragma once

#include <QString>
#include <QtGlobal>

#include <qcoro/qcorotask.h>

#include "Support/Result.h"

// Why the desktop did not take or drop a wake lock: the error the desktop answered, or
// why no request could be made. Logged, never shown.
struct DisplayWakeLockError {
    QString status;
};

// Keeps the display from sleeping for idleness while held. Both calls answer
// asynchronously and never block the caller's thread.
class DisplayWakeLock {
public:
    virtual ~DisplayWakeLock() = default;

    // Takes a lock; the result is its cookie.
    virtual QCoro::Task<Result<quint32, DisplayWakeLockError>> inhibit(QString reason) = 0;

    // Drops the lock of `cookie`.
    virtual QCoro::Task<Result<void, DisplayWakeLockError>> uninhibit(quint32 cookie) = 0;
};
