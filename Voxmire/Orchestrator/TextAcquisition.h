#pragma once

#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "Orchestrator/TakeStream.h"
#include "Orchestrator/TakeTranscriber.h"
#include "Settings/SettingsTypes.h"
#include "Support/Async.h"

class Clock;
class SettingsStore;

// The first stage of a take's completion: the raw transcript, from the realtime stream, a
// batch reading started beside a slow stream, or the transcriber alone. Main thread only.
class TextAcquisition {
public:
    using TranscriptionMode = SettingsTypes::TranscriptionMode;

    // What the stage reads of the take.
    struct Take {
        QString captureFile;
        std::optional<QString> prompt;
        quint64 slot = 0;
        std::optional<TranscriptionMode> pressMode;
        std::shared_ptr<TakeStream> stream;
        std::optional<SharedResult<StreamOutcome>> streamFinish;
    };

    // The chosen transcript and how it was obtained.
    struct Text {
        QString text;
        QDateTime startTime;
        bool localRequest = false;
        qint64 acquisitionMs = 0;
        // A reading that ran on the device; stream text and hosted readings are cloud text.
        bool onDeviceResult = false;
        bool fellBack = false;
        std::optional<QString> droppedReason;
    };
    using Outcome = ::Result<Text, RouteFailure>;

    // How long the stream has to answer before a batch reading starts beside it.
    static constexpr Clock::Duration kStreamGrace{1000};
    // A hosted batch text replaces a streamed partial only when it keeps this share of the
    // streamed words, in order.
    static constexpr double kPartialCoverage = 0.8;

    TextAcquisition(TakeTranscriber& transcriber, SettingsStore& settings, Clock& clock);

    QCoro::Task<Outcome> acquire(Take take);

private:
    using Reading = TakeTranscriber::Reading;
    using Batch = SharedResult<std::optional<Reading>>;

    bool localRequested(std::optional<TranscriptionMode> mode) const;
    std::optional<Batch> startParallelBatch(const Take& take);
    QCoro::Task<Outcome> fromOutcome(Take take, StreamOutcome outcome, std::optional<Batch> batch,
                                     Text state);
    QCoro::Task<Outcome> viaRouter(Take take, Text state, std::optional<QString> partial);
    Outcome fromReading(const Take& take, Reading reading, Text state,
                        const std::optional<QString>& partial) const;
    qint64 elapsedMs(const QDateTime& since) const;

    TakeTranscriber& transcriber_;
    SettingsStore& settings_;
    Clock& clock_;
};
