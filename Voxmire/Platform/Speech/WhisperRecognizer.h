#pragma once

#include <QString>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Speech/ModelTrialLoad.h"
#include "Support/Result.h"

// The on-device Whisper recognizer: one loaded model that turns 16 kHz mono samples into
// text with segment times. Everything here blocks; callers run it on one worker thread.
class WhisperRecognizer {
public:
    static constexpr int sampleRate = 16000;

    struct Segment {
        QString text;
        float start = 0;  // seconds from the start of the audio
        float end = 0;
    };

    struct Transcript {
        QString text;
        std::vector<Segment> segments;
    };

    // The decoding options callers choose; every other option keeps the library's default.
    struct DecodeOptions {
        QString language = QStringLiteral("en");
        float temperature = 0.0f;
        float temperatureIncrement = 0.2f;
        float entropyThreshold = 2.4f;
        float logProbabilityThreshold = -1.0f;
        float noSpeechThreshold = 0.6f;
        int threads = 4;
    };

    struct LoadError {
        QString message;  // a readable sentence
        // The file itself is unusable (its headers failed our check, or an earlier load of it
        // ended the process and so did or failed its trial load): it never reached whisper.cpp
        // in this process, and only a new copy of it will load.
        bool damaged = false;
    };
    using Loaded = Result<std::unique_ptr<WhisperRecognizer>, LoadError>;

    virtual ~WhisperRecognizer() = default;

    // Setting `abort` stops a running decode, which then fails.
    virtual Result<std::vector<Transcript>, QString> transcribe(const std::vector<float>& samples,
                                                                const DecodeOptions& options,
                                                                const std::atomic<bool>& abort) = 0;

    // The whisper.cpp backend: loads the ggml model file once its headers passed
    // GgmlModelCheck, on the calling thread, the file marked meanwhile (ModelLoadMark). A file
    // whose mark an earlier load left is loaded here only after its trial load by
    // `trialProgram` loaded it (ModelTrialLoad).
    static Loaded load(const QString& modelFile,
                       const QString& trialProgram = ModelTrialLoad::ownProgram());
    // When the command line asks for a trial load of a model file, loads it and answers the
    // exit status: 0 when it loaded.
    static std::optional<int> trialLoadIfAsked(int argc, char** argv);
    // The threads a decode uses by default on this computer.
    static int defaultThreads();
};
