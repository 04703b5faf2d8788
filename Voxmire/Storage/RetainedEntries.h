#pragma once

#include <QDateTime>
#include <QList>
#include <optional>

// The retention rule of a store whose entries run newest first: entries older than the
// window (none without a window) go, and so do those past the limit. The audit log, the
// recovered dictations and the saved audio keep their entries by it.
struct RetainedEntries {
    std::optional<qint64> windowSeconds;
    int limit = 0;

    // The entries the rule keeps at `now`.
    template <typename Entry>
    QList<Entry> of(QList<Entry> entries, const QDateTime& now) const {
        if (windowSeconds) {
            const QDateTime cutoff = now.addSecs(-*windowSeconds);
            entries.removeIf([&](const Entry& entry) { return entry.timestamp < cutoff; });
        }
        if (entries.size() > limit)
            entries.resize(limit);
        return entries;
    }

    // A store's prune: the kept entries when the store must write them (some went, or its
    // file is behind anyway), none when it stands as it is.
    template <typename Entry>
    std::optional<QList<Entry>> prune(const QList<Entry>& entries, const QDateTime& now,
                                      bool fileBehind) const {
        QList<Entry> kept = of(entries, now);
        if (kept.size() == entries.size() && !fileBehind)
            return std::nullopt;
        return kept;
    }
};
