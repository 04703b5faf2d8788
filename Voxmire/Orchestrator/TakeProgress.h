#pragma once

#include <QString>
#include <optional>

#include "Settings/OutputMode.h"
#include "Support/Async.h"

// What the stages of one take's completion learned on the way, for delivery and for the
// failure outcomes.
struct TakeProgress {
    // The transcript after the guard chain: the input of cleanup and paragraphs.
    QString transcript;
    // The router was or would be asked for on-device transcription.
    bool localRequest = false;
    bool onDeviceResult = false;
    // The device finished the take after the cloud failed.
    bool fellBack = false;
    qint64 acquisitionMs = 0;
    std::optional<QString> droppedReason;
    // The take's write-ahead entry, while it is not committed.
    std::optional<QString> walID;
    // Set once the entry's file is on disk (false: it could not be written); none when the
    // entry was written before the delivery.
    std::optional<SharedResult<bool>> walWritten;
    OutputMode mode = OutputMode::verbatim;
    std::optional<QString> cleanedText;
    std::optional<QString> structuredText;
    // The user answered the review window.
    bool reviewed = false;
    qint64 cleanupMs = 0;
};
