#pragma once

#include <QString>
#include <mutex>
#include <optional>
#include <semaphore>

#include "Platform/Audio/AudioFiles.h"

// Media work without FFmpeg: an export writes a small stand-in file (or fails, or waits
// for the test to let it finish); an m4a encoded while recording creates its file at the
// start and writes the number of samples it was fed at the finish (unless told to fail at
// one of its steps); durations are what the test sets; nothing decodes.
class FakeAudioFiles final : public AudioFiles {
public:
    QString exportError;      // the export fails with this text when it is not empty
    bool holdExport = false;  // the export waits for finishHeldExport()
    std::optional<double> reportedDuration;
    // Each step of an encoder fails with its text when that is not empty.
    struct EncoderErrors {
        QString start;
        QString append;
        QString finish;
    } encoderErrors;

    Result<void, QString> exportM4A(const QString& source, const QString& destination,
                                    const std::atomic<bool>& cancelled) override;
    Result<std::unique_ptr<M4AEncoder>, QString> startM4A(const QString& destination,
                                                          int sampleRate) override;
    std::optional<double> duration(const QString&) override { return reportedDuration; }
    Result<std::vector<float>, QString> monoSamples(const QString&, int) override {
        return fail(QStringLiteral("the fake decodes nothing"));
    }

    // Lets a held export go on; `ignoreCancel` makes it succeed even when cancelled.
    void finishHeldExport(bool ignoreCancel);
    int exportCount() const;
    int exportsFinished() const;
    int encodersStarted() const;

private:
    mutable std::mutex lock_;
    int exports_ = 0;
    int finished_ = 0;
    int encoders_ = 0;
    bool ignoreCancel_ = false;
    std::binary_semaphore released_{0};
};
