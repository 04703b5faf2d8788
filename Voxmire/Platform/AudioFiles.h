#pragma once

#include <QString>
#include <atomic>
#include <optional>

#include "Support/Result.h"

// Media work on audio files: AAC-in-m4a export and durations. Blocking; callers run it
// on a worker thread.
class AudioFiles {
public:
    virtual ~AudioFiles() = default;

    // Encodes `source` to AAC in an m4a file at `destination`. Setting `cancelled` makes
    // the export stop early and fail. A failed export leaves no file at `destination`.
    // The error is a description for the log.
    virtual Result<void, QString> exportM4A(const QString& source, const QString& destination,
                                            const std::atomic<bool>& cancelled) = 0;
    // The file's audio duration in seconds; none when it cannot be read.
    virtual std::optional<double> duration(const QString& path) = 0;

    static AudioFiles& system();
};
