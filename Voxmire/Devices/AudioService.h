#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <qcoro/qcorotask.h>

#include "Devices/CaptureWriteQueue.h"
#include "Devices/IncrementalM4A.h"
#include "Devices/LevelTally.h"
#include "Settings/SettingsTypes.h"
#include "Support/Async.h"
#include "Support/AudioBuffer.h"
#include "Support/Clock.h"
#include "Support/Result.h"

class AudioEngine;
class AudioFiles;
class AudioInput;
class UserDefaults;
class WavFileWriter;

// A deep copy of a captured buffer; none for a buffer without samples.
std::optional<AudioBuffer> copyPCMBuffer(const AudioBuffer& buffer);

// Records one take from the default input into a private capture file. The orchestrator
// makes one per key press, starts it, marks the release, and stops it; the stop drains
// the tail after the release, pads, gates and possibly compresses the file. While a take
// drains, the next take may take over its running engine, so that the audio between the
// two is neither lost nor recorded twice.
//
// Threads: start, teardown, discard and the stop run on the main thread (the stop
// suspends instead of blocking); buffers arrive on the engine's audio thread; file work
// runs on the take's own write thread. Destroying a service that still owns a running
// engine tears the engine down; a service must outlive its own stopCapture.
class AudioService {
public:
    enum class EngineOwnership { none, running, handedOff, stopping };

    using LevelTally = ::LevelTally;

    // The audio after the release instant in the latest buffer.
    struct ReleaseTail {
        double quietWindowSec = 0;
        float quietWindowRms = 0;
        bool operator==(const ReleaseTail&) const = default;
    };

    struct AudioError {
        enum Kind {
            fileCreationFailed,
            engineStartFailed,
            engineUnavailable,
            noAudioCaptured,
            // The capture ran, but no buffer came from the input before the stop.
            noAudioFromMicrophone,
            compressionFailed,
            diskWriteFailed,
            configurationChanged,
            noSpeechDetected,
        };
        Kind kind;
        // The underlying error of fileCreationFailed and engineStartFailed.
        QString detail = {};

        // The sentence the user is shown.
        QString message() const;
    };

    // The tap routes each buffer to the service that owns the engine at that moment.
    class TapRouter {
    public:
        explicit TapRouter(AudioService* owner) : owner_(owner) {}
        void forward(const AudioBuffer& buffer);
        void setOwner(AudioService* owner);
        // Marks the current owner's take as changed by a device change.
        void markConfigurationChanged();

    private:
        std::mutex lock_;
        AudioService* owner_;
    };

    // What the service works with; tests give fakes.
    struct Dependencies {
        AudioInput& input;
        AudioFiles& files;
        Clock& clock;
        UserDefaults& defaults;
        // Receives each published level, on the main thread.
        std::function<void(float)> publishLevel;
        // Where capture files are made; empty when no safe folder exists.
        std::function<QString()> captureFolder;

        static Dependencies system();
    };

    static constexpr float kSilenceFloor = 0.06f;
    static constexpr std::int64_t kSmallestFile = 8192;

    explicit AudioService(Dependencies dependencies = Dependencies::system());
    ~AudioService();
    AudioService(const AudioService&) = delete;
    AudioService& operator=(const AudioService&) = delete;

    // Starts the take. With `previous` still running (draining its tail), takes over its
    // engine; otherwise starts a new one. `onMaxDuration` runs once on the main thread
    // when `maxDuration` seconds have passed. `originMode` goes into the file name.
    Result<void, AudioError> startCapture(
        std::optional<double> maxDuration, AudioService* previous,
        std::optional<SettingsTypes::TranscriptionMode> originMode,
        std::function<void()> onMaxDuration);

    // Ends the take and hands out its file (a WAV, or an m4a beside it), which then
    // belongs to the caller. `onEngineStopped` runs once, right after the engine stopped
    // or went to the next take. Cancelling `cancel` ends the tail drain early.
    QCoro::Task<Result<QString, AudioError>> stopCapture(std::function<void()> onEngineStopped = {},
                                                         CancelToken cancel = {});

    // Frames of the trailing silence pad: `padMs` (within 0...3000) at the rate, truncated.
    static std::int64_t trailingPadFrameCount(int padMs, double sampleRate);

    // Marks the key release: audio after this instant is the release tail.
    void markRelease();

    // Stops and releases the engine this take owns (only the timer after a hand-over).
    void tearDownEngine();
    // Closes and deletes the take's capture file.
    void discardCaptureFile();
    // At quit while recording: stops the engine, lands every buffer captured so far in the
    // capture file, finishes its header and leaves the file for the next start to adopt.
    void keepCaptureForRecovery();

    void setOnAudioBuffer(std::function<void(const AudioBuffer&)> callback);
    void setOnAudioBufferStream(std::function<void(const AudioBuffer&)> callback);

    EngineOwnership ownership() const;
    bool didAdoptPreviousEngine() const;
    std::optional<ReleaseTail> releaseTail() const;
    double inputLatencySec() const;
    std::int64_t publishedFrames() const { return publishedFrames_; }
    // Read once the engine has stopped.
    float captureMaxNormalizedRms() const { return captureMaxNormalizedRms_; }
    double captureSampleRate() const { return captureSampleRate_; }
    const LevelTally& levelTally() const { return levelTally_; }
    QString audioFilePath() const { return audioFileURL_; }

private:
    struct HandOff {
        std::shared_ptr<AudioEngine> engine;
        std::shared_ptr<TapRouter> router;
        double inputSampleRate;
    };

    std::optional<HandOff> handOffEngine(AudioService* next);
    Result<void, AudioError> adoptEngine(AudioService& previous);
    Result<void, AudioError> startNewEngine();
    void armMaxDurationTimer();
    void setInputLatency(double latency);

    // Write path.
    Result<QString, AudioError> openCaptureFile(double sampleRate);
    void closeCaptureFile();
    void enqueueBufferWrite(const AudioBuffer& buffer);
    void writeBufferToFile(const AudioBuffer& buffer);
    Result<void, QString> appendToFiles(const float* samples, std::size_t count);
    void handleTapBuffer(const AudioBuffer& buffer);
    void updateReleaseTail(const AudioBuffer& buffer);
    void publishLevel(float level);

    // Stop path.
    QCoro::Task<bool> drainTail(Clock::TimePoint deadline, CancelToken cancel);
    void appendTrailingSilencePad(int padMs);
    std::int64_t capturedSeconds() const;
    std::optional<Clock::TimePoint> lastBufferWriteAt() const;
    void settleCapture();

    Dependencies d_;

    // Engine (ownershipLock_).
    mutable std::mutex ownershipLock_;
    std::shared_ptr<AudioEngine> audioEngine_;
    std::optional<double> engineInputSampleRate_;
    std::unique_ptr<QObject> maxDurationTimer_;
    EngineOwnership ownership_ = EngineOwnership::none;
    std::shared_ptr<TapRouter> router_;
    bool didAdoptPreviousEngine_ = false;
    std::optional<double> maxDuration_;
    std::function<void()> onMaxDuration_;
    std::optional<Clock::TimePoint> startedAt_;
    std::atomic<bool> configurationChangedDuringCapture_ = false;

    // File.
    QString audioFileURL_;
    std::optional<SettingsTypes::TranscriptionMode> captureOriginMode_;
    CaptureWriteQueue writeQueue_;
    std::unique_ptr<WavFileWriter> fileForWriting_;
    IncrementalM4A m4aForWriting_;
    bool didLogWriteFailureThisSession_ = false;
    mutable std::mutex lastBufferLock_;
    std::optional<Clock::TimePoint> lastBufferWriteAt_;

    // Levels (tap thread; read once the engine has stopped).
    int silentSkip_ = 0;
    float localEnergy_ = 0;
    float captureMaxNormalizedRms_ = 0;
    LevelTally levelTally_;
    std::atomic<std::int64_t> publishedFrames_ = 0;
    double captureSampleRate_ = 0;

    // Consumers (audioBufferLock_).
    mutable std::mutex audioBufferLock_;
    std::function<void(const AudioBuffer&)> onAudioBuffer_;
    std::function<void(const AudioBuffer&)> onAudioBufferStream_;

    // Release tail (releaseTailLock_).
    mutable std::mutex releaseTailLock_;
    std::optional<double> quietWindowStartSec_;
    std::optional<ReleaseTail> releaseTail_;
    double inputLatencySec_ = 0;
};
