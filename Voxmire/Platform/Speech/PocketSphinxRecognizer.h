#pragma once

#include <QString>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "Platform/Speech/SpeechRecognizer.h"

// The speech recognizer on pocketsphinx with its US English model. One worker thread owns the
// decoder (it loads the model first) and runs one recognition at a time: it resamples each
// captured buffer to 16 kHz mono 16-bit PCM and reports the best hypothesis whenever it
// changes, and a last one when the audio ends; between recognitions it hands back what the
// last one's search grew. The model takes seconds to load and cannot be interrupted: a
// recognizer gone before it is loaded leaves the worker to finish on its own, so that a quit
// never waits for it.
class PocketSphinxRecognizer final : public SpeechRecognizer {
public:
    static QString defaultModelFolder();

    explicit PocketSphinxRecognizer(QString modelFolder = defaultModelFolder());
    ~PocketSphinxRecognizer() override;

    std::unique_ptr<SpeechRecognitionTask> recognitionTask(
        std::shared_ptr<SpeechAudioRequest> request, RecognitionHandler handler) override;

    struct Job;
    // What the worker shares with the recognizer; the worker keeps it as long as it runs.
    struct Queue {
        std::mutex lock;
        std::condition_variable queued;
        std::deque<std::shared_ptr<Job>> jobs;
        bool shuttingDown = false;
        bool loaded = false;
    };

private:
    static void run(const std::shared_ptr<Queue>& queue, const QString& modelFolder);
    static bool hasWork(Queue& queue);

    std::shared_ptr<Queue> queue_;
    std::thread worker_;
};
