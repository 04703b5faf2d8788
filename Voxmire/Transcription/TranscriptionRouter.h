#pragma once

#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "Settings/SettingsStore.h"
#include "Support/Clock.h"
#include "Support/Result.h"
#include "Transcription/TranscriptionEngines.h"

class AuditLog;
class NetworkReachability;

// Turns one finished take into text: chooses the cloud batch client or the on-device
// client, asks reachability before any cloud attempt, and falls back to the device when the
// cloud cannot deliver and the user allows it. An error means the take produced no text
// (the caller keeps its audio). Main thread only.
class TranscriptionRouter {
public:
    enum class Mode { cloud, local };

    struct Result {
        QString text;
        Mode modeUsed = Mode::cloud;
        qint64 inferenceMs = 0;
        bool didFallbackToLocal = false;
        std::optional<QString> suppressedReason;
    };

    struct Dependencies {
        CloudTranscriber& cloud;
        LocalTranscriber& local;
        NetworkReachability& reachability;
        AuditLog& auditLog;
        SettingsStore& settings;
        Clock& clock;
        DurationReader audioDuration;
        std::function<std::optional<QString>()> installedModelFolder;
        std::function<bool()> canRunOnDevice;
    };

    explicit TranscriptionRouter(Dependencies dependencies);

    QCoro::Task<::Result<Result, RouteFailure>> transcribe(QString audioPath,
                                                           std::optional<QString> prompt,
                                                           Mode mode);
    // True: the take goes to the device; false: to the cloud.
    ::Result<bool, RouteError> checkModeReady(Mode mode) const;
    bool localModelUsable() const;
    // Starts an early load of the on-device model when device mode is chosen and usable.
    void prewarmLocalModel();

    static bool eitherIsLocal(SettingsStore::TranscriptionMode a,
                              SettingsStore::TranscriptionMode b);

private:
    using Outcome = ::Result<Result, RouteFailure>;

    QCoro::Task<Outcome> transcribeOnDevice(QString audioPath, Clock::TimePoint dispatched);
    QCoro::Task<Outcome> transcribeInCloud(QString audioPath, std::optional<QString> prompt,
                                           Clock::TimePoint dispatched);
    QCoro::Task<::Result<Result, LocalTranscribeError>> runLocalFallback(
        QString audioPath, Clock::TimePoint dispatched);
    QCoro::Task<> recordLocalAudit(QString audioPath, qint64 inferenceMs, QString outcome,
                                   std::optional<QString> transcript);
    QCoro::Task<> prewarm();
    bool fallbackPossible() const;
    qint64 elapsedMs(Clock::TimePoint since) const;

    Dependencies d_;
};
