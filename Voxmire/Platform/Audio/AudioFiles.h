#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Support/Result.h"

// An m4a encoded while its audio is still being recorded: the samples are appended as they
// come and the file is completed at the end. One thread at a time uses it. An encoder
// dropped before a successful finish() deletes its partial file.
class M4AEncoder {
public:
    virtual ~M4AEncoder() = default;

    // Encodes 16-bit mono samples; what does not fill an AAC frame waits for the next call.
    virtual Result<void, QString> append(const std::int16_t* samples, std::size_t count) = 0;
    // Encodes the rest, flushes the encoder and completes the file. Setting `cancelled`
    // makes it fail. A failed finish leaves no file.
    virtual Result<void, QString> finish(const std::atomic<bool>& cancelled) = 0;
};

// Media work on audio files: AAC-in-m4a export, durations and decoding. Blocking; callers
// run it on a worker thread.
class AudioFiles {
public:
    virtual ~AudioFiles() = default;

    // Encodes `source` to AAC in an m4a file at `destination`. Setting `cancelled` makes
    // the export stop early and fail. A failed export leaves no file at `destination`.
    // The error is a description for the log.
    virtual Result<void, QString> exportM4A(const QString& source, const QString& destination,
                                            const std::atomic<bool>& cancelled) = 0;
    // Starts an m4a at `destination` for 16-bit mono samples at `sampleRate` Hz: the same
    // AAC as exportM4A() makes of a WAV holding those samples.
    virtual Result<std::unique_ptr<M4AEncoder>, QString> startM4A(const QString& destination,
                                                                  int sampleRate) = 0;
    // The file's audio duration in seconds; none when it cannot be read.
    virtual std::optional<double> duration(const QString& path) = 0;
    // The first audio stream of any file FFmpeg can decode, as float mono samples at
    // `sampleRate` Hz (all channels summed). The error is a description for the log.
    virtual Result<std::vector<float>, QString> monoSamples(const QString& path,
                                                            int sampleRate) = 0;

    // The system AudioFiles does its work in FFmpeg's module, which it opens at a call and
    // closes once no call or encoder has used it for `systemIdleClose`: FFmpeg's libraries
    // hold tens of megabytes that an idle application has no use for.
    static AudioFiles& system();
    static constexpr std::chrono::seconds systemIdleClose{3};
};
