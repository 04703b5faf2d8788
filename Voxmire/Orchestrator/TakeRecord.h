#pragma once

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <cstddef>
#include <memory>
#include <optional>

#include "Devices/InjectSlot.h"
#include "Devices/InsertionTarget.h"
#include "Devices/LevelTally.h"
#include "Orchestrator/TakeOwner.h"
#include "Orchestrator/TakeStream.h"
#include "Settings/SettingsTypes.h"
#include "Support/Async.h"
#include "Transcription/LivePartialService.h"

class ParagraphPlanner;

// The live preview's state at the key release.
using LivePartialSnapshot = LivePartialService::Snapshot;

// A released take as its processing hands it to the completion: what the completion needs
// to obtain, guard, transform and deliver its text. The inject slot travels with it and is
// released when the record's completion frame ends.
struct TakeRecord {
    InjectSlot slot;
    QString captureFile;
    std::optional<QString> prompt;
    float peak = 0;
    LevelSummary levelSummary;
    double heldSeconds = 0;
    std::optional<QString> intendedAppName;
    std::optional<QString> intendedBundle;
    // The window and field that had the focus at the release; the text goes nowhere else.
    InsertionTarget target;
    LivePartialSnapshot partials;
    QDateTime releaseTime;
    // The recording pill's session token at the release; none when it was not on screen.
    std::optional<std::size_t> pillToken;
    std::optional<SettingsTypes::TranscriptionMode> pressMode;
    // The take's realtime stream and its final outcome; none without a stream.
    std::shared_ptr<TakeStream> stream;
    std::optional<SharedResult<StreamOutcome>> streamFinish;
    // The paragraph planner started at the press for a verbatim take; none otherwise.
    std::shared_ptr<ParagraphPlanner> planner;
    // The orchestrator that released the take; none once it is gone.
    QPointer<TakeOwner> owner;
};
