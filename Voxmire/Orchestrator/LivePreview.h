#pragma once

#include <QString>
#include <optional>

class TakeCapture;

// The on-device recognizer behind the live preview: it listens to a take's audio while the
// key is held and publishes its growing partial text (the shell connects that text to the
// orchestrator). Main thread only.
class LivePreview {
public:
    virtual ~LivePreview() = default;

    // Starts recognizing the take's audio through the capture's live-preview feed.
    virtual void start(TakeCapture& audio) = 0;
    // Ends the running recognition, if any.
    virtual void stop() = 0;

    // What the release snapshots: whether a recognition runs, its text so far and the code of
    // its last error.
    virtual bool isRecognizing() const = 0;
    virtual QString partialText() const = 0;
    virtual std::optional<int> lastErrorCode() const = 0;
};
