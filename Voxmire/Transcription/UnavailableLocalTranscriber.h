#pragma once

#include "Transcription/TranscriptionEngines.h"

// The on-device engine of a build without one: every transcription fails with a sentence
// that says so, and the gate and the model load are free. The router never picks it while
// no model is installed; it only answers a take that asked for the device anyway.
class UnavailableLocalTranscriber final : public LocalTranscriber {
public:
    QCoro::Task<Result<QString, LocalTranscribeError>> transcribe(QString) override {
        co_return fail(LocalTranscribeError{
            QStringLiteral("On-device transcription is not available in this build.")});
    }
    QCoro::Task<> acquireGate() override { co_return; }
    QCoro::Task<> ensureLoaded() override { co_return; }
    void releaseGate() override {}
};
