#pragma once

#include "Orchestrator/LivePreview.h"
#include "Orchestrator/TakeCapture.h"
#include "Transcription/LivePartialService.h"

// The live preview on the live partial service: the take's capture feeds its recognizer.
class LivePartialPreview final : public LivePreview {
public:
    explicit LivePartialPreview(LivePartialService& service) : service_(service) {}

    void start(TakeCapture& audio) override {
        service_.start([&audio](std::function<void(const AudioBuffer&)> callback) {
            audio.setOnAudioBuffer(std::move(callback));
        });
    }
    void stop() override { service_.stop(); }
    bool isRecognizing() const override { return service_.isRecognizing(); }
    QString partialText() const override { return service_.partialText(); }
    std::optional<int> lastErrorCode() const override { return service_.lastErrorCode(); }

private:
    LivePartialService& service_;
};
