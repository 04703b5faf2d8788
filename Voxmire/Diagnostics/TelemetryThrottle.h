#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

// Counts repeats of one crash-report fingerprint: within a quiet window only occurrences
// 1, 2, 4, 8, … are let through, each telling how many were held back since the last.
struct TelemetryThrottle {
    struct Entry {
        qint64 occurrences = 0;
        QDateTime lastSeen;
        qint64 lastSentOccurrence = 0;
    };

    struct Decision {
        bool send = false;
        qint64 occurrences = 0;
        qint64 suppressedSinceLastSend = 0;
    };

    static constexpr qsizetype kPruneAbove = 512;
    static constexpr qsizetype kKeptByPrune = 256;

    double quietResetInterval = 3600;  // seconds
    QHash<QString, Entry> entries;

    Decision shouldSend(const QString& fingerprint, const QDateTime& now);
    // Keeps the most recently seen entries once there are too many.
    void pruneThrottleEntries();
};
