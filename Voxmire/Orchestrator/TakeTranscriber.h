#pragma once

#include <optional>

#include <qcoro/qcorotask.h>

#include "Support/Result.h"
#include "Transcription/TranscriptionErrors.h"
#include "Transcription/TranscriptionRouter.h"

// Reads a finished take's capture file as text, in the cloud or on the device. The
// router does it in the application; tests give a scripted fake.
class TakeTranscriber {
public:
    using Reading = ::Result<TranscriptionRouter::Result, RouteFailure>;

    virtual ~TakeTranscriber() = default;
    virtual QCoro::Task<Reading> transcribe(QString audioPath, std::optional<QString> prompt,
                                            TranscriptionRouter::Mode mode) = 0;
};
