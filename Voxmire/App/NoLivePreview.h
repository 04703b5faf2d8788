#pragma once

#include "Orchestrator/LivePreview.h"

// This build has no on-device recognizer for the live preview: nothing is recognized while
// the key is held.
class NoLivePreview final : public LivePreview {
public:
    void start(TakeCapture&) override {}
    void stop() override {}
    bool isRecognizing() const override { return false; }
    QString partialText() const override { return {}; }
    std::optional<int> lastErrorCode() const override { return std::nullopt; }
};
