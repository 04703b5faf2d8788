#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Audio/AudioFiles.h"
#include "Platform/Speech/WhisperRecognizer.h"
#include "Support/Async.h"
#include "Support/Clock.h"
#include "Transcription/TranscriptionEngines.h"

// Transcribes a take's audio on this computer with the Whisper model that the model
// downloader installed. One recognizer is loaded lazily and kept for the process; one
// caller at a time uses it through a first-come-first-served gate; decodes run on the
// client's own worker thread, so callers suspend and the main thread never waits. Text the
// model invents over silence is dropped. Main thread only.
class LocalTranscriptionClient final : public LocalTranscriber {
public:
    using Segment = WhisperRecognizer::Segment;
    using Transcript = WhisperRecognizer::Transcript;
    struct VoicedRange {
        float start = 0;  // seconds
        float end = 0;
    };

    struct Dependencies {
        // The installed model file, or none.
        std::function<std::optional<QString>()> installedModelFile;
        std::function<bool()> canRunOnDevice;
        std::function<WhisperRecognizer::Loaded(const QString&)> loadRecognizer =
            [](const QString& file) { return WhisperRecognizer::load(file); };
        // Told on the main thread when the installed file failed the header check, or an
        // earlier load of it ended the process and so did its trial load, so that it stops
        // counting as installed and its download is offered again.
        std::function<void()> discardDamagedModel = [] {};
        std::function<Result<std::vector<float>, QString>(const QString&)> readSamples =
            [](const QString& path) {
                return AudioFiles::system().monoSamples(path, WhisperRecognizer::sampleRate);
            };
        // The user's preferred languages, most preferred first.
        std::function<QStringList()> preferredLanguages = LocalTranscriptionClient::systemLanguages;
        Clock& clock = Clock::system();
        // How long one decode may run before it is stopped, from the audio's length.
        std::function<Clock::Duration(double audioSeconds)> decodeLimit =
            LocalTranscriptionClient::defaultDecodeLimit;
        int threads = WhisperRecognizer::defaultThreads();
    };

    explicit LocalTranscriptionClient(Dependencies dependencies);
    ~LocalTranscriptionClient() override;

    // The application's client, on the shared model downloader's installed model.
    static LocalTranscriptionClient& shared();

    QCoro::Task<Result<QString, LocalTranscribeError>> transcribe(QString audioPath) override;
    QCoro::Task<> acquireGate() override;
    void releaseGate() override;
    // Loads the model when it is not loaded yet; a failure is only reported by load().
    QCoro::Task<> ensureLoaded() override;
    // The same, with its error. Callers hold the gate.
    QCoro::Task<Result<void, LocalTranscribeError>> load();
    bool isLoaded() const { return recognizer_ != nullptr; }

    // The language part of the first preferred language; "en" without one.
    static QString decodeLanguage(const QStringList& preferred);
    static QStringList systemLanguages();
    // max(30 s, 3 × the audio's length)
    static Clock::Duration defaultDecodeLimit(double audioSeconds);
    // Voiced stretches of 16 kHz samples: 0.1 s frames whose RMS exceeds 0.02, joined.
    static std::vector<VoicedRange> voicedRanges(const std::vector<float>& samples);
    // The segments that lie within `margin` seconds of voiced audio; `dropped` tells whether
    // a non-empty segment lay outside all of it.
    static QString keepVoicedSegments(const std::vector<Segment>& segments,
                                      const std::vector<VoicedRange>& ranges, float margin,
                                      bool& dropped);
    // The final text: the plain text, unless segments outside voiced audio were dropped and
    // something remains.
    static QString dropHallucinatedSegments(const std::vector<Transcript>& results,
                                            const std::optional<std::vector<float>>& samples,
                                            const QString& plainText);

private:
    QCoro::Task<Result<QString, LocalTranscribeError>> decode(QString audioPath);

    Dependencies d_;
    SerialQueue gate_;
    std::optional<SerialQueue::Turn> gateTurn_;
    // Shared with the worker, which may still run after a stopped decode was given up.
    std::shared_ptr<WhisperRecognizer> recognizer_;
    std::unique_ptr<SerialWorker> worker_;
};
