#pragma once

#include <QString>
#include <mutex>
#include <optional>
#include <semaphore>

#include "Platform/AudioFiles.h"

// Media work without FFmpeg: an export writes a small stand-in file (or fails, or waits
// for the test to let it finish); durations are what the test sets.
class FakeAudioFiles final : public AudioFiles {
public:
    QString exportError;      // the export fails with this text when it is not empty
    bool holdExport = false;  // the export waits for finishHeldExport()
    std::optional<double> reportedDuration;

    Result<void, QString> exportM4A(const QString& source, const QString& destination,
                                    const std::atomic<bool>& cancelled) override;
    std::optional<double> duration(const QString&) override { return reportedDuration; }

    // Lets a held export go on; `ignoreCancel` makes it succeed even when cancelled.
    void finishHeldExport(bool ignoreCancel);
    int exportCount() const;
    int exportsFinished() const;

private:
    mutable std::mutex lock_;
    int exports_ = 0;
    int finished_ = 0;
    bool ignoreCancel_ = false;
    std::binary_semaphore released_{0};
};
