#pragma once

#include "Orchestrator/TakeTranscriber.h"

// The application's take transcriber: the transcription router.
class RouterTakeTranscriber final : public TakeTranscriber {
public:
    explicit RouterTakeTranscriber(TranscriptionRouter& router) : router_(router) {}

    QCoro::Task<Reading> transcribe(QString audioPath, std::optional<QString> prompt,
                                    TranscriptionRouter::Mode mode) override {
        return router_.transcribe(std::move(audioPath), std::move(prompt), mode);
    }

private:
    TranscriptionRouter& router_;
};
