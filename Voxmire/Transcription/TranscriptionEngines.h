#pragma once

#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "Support/Result.h"
#include "Transcription/TranscriptionErrors.h"

// The backend's answer to one batch transcription.
struct TranscribeResponse {
    QString text;
    std::optional<QString> suppressed;
};

// What the router needs of the cloud batch client.
class CloudTranscriber {
public:
    virtual ~CloudTranscriber() = default;
    // `shouldProceed` is asked on the main thread right before each attempt is sent.
    virtual QCoro::Task<Result<TranscribeResponse, TranscribeError>> transcribe(
        QString audioPath, std::optional<QString> prompt, std::function<bool()> shouldProceed) = 0;
};

// What the router needs of the on-device client: a transcription, and the first-come
// first-served gate that keeps a model load from running beside a transcription.
class LocalTranscriber {
public:
    virtual ~LocalTranscriber() = default;
    virtual QCoro::Task<Result<QString, LocalTranscribeError>> transcribe(QString audioPath) = 0;
    virtual QCoro::Task<> acquireGate() = 0;
    // Loads the model when it is not loaded yet; a failure is only logged.
    virtual QCoro::Task<> ensureLoaded() = 0;
    virtual void releaseGate() = 0;
};

// Whole seconds of an audio file, or none when it cannot be read.
using DurationReader = std::function<QCoro::Task<std::optional<qint64>>(QString audioPath)>;
