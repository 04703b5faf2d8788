#pragma once

#include <mutex>

#include "Diagnostics/TelemetryThrottle.h"

// The process's one throttle of crash-report events, safe to use from the crash-report
// client's threads: the lock is held for one decision at a time.
class TelemetryThrottleGate final {
public:
    static constexpr double kQuietResetInterval = 3600;

    // Created on first use (also when two threads get there together).
    static TelemetryThrottleGate& shared();

    TelemetryThrottleGate();

    TelemetryThrottle::Decision shouldSend(const QString& fingerprint, const QDateTime& now);

private:
    std::mutex lock_;
    TelemetryThrottle throttle_;
};
