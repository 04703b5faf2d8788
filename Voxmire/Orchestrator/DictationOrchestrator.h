#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "App/SettingsTypes.h"
#include "Devices/InjectQueue.h"
#include "Devices/RecordingTrigger.h"
#include "Orchestrator/ShellPresenter.h"
#include "Orchestrator/TakeCapture.h"
#include "Orchestrator/TakeOwner.h"
#include "Orchestrator/TakeRecord.h"
#include "Platform/Workspace.h"
#include "Support/Async.h"
#include "Support/Clock.h"

class AudioRecoveryStore;
class SettingsStore;
class TakeCompletion;

// Turns the dictation key into takes and carries each released take to its completion.
// A press starts a capture; a release either drops a hold that was too short or gives the
// take a capture id and an inject slot and starts its processing, which stops the capture
// and hands the take to a completion frame. Every released take releases its slot exactly
// once. Main thread only.
class DictationOrchestrator : public TakeOwner {
    Q_OBJECT
public:
    enum class Phase { idle, recording, transcribing };
    Q_ENUM(Phase)

    using CaptureID = quint64;
    using TranscriptionMode = SettingsTypes::TranscriptionMode;

    // A released take whose processing has not yet handed it off: cancelling `task` makes
    // the processing seal the audio for recovery once the stop returns.
    struct InFlightCapture {
        CancelToken task;
        QDateTime startedAt;
    };

    // What the orchestrator drives. The shell wires the real services at launch.
    struct Services {
        ShellPresenter& shell;
        SettingsStore& settings;
        InjectQueue& injectQueue;
        AudioRecoveryStore& audioRecovery;
        TakeCompletion& completion;
        Clock& clock;
        std::function<std::shared_ptr<TakeCapture>()> makeCapture;
        std::function<bool()> microphoneGranted;
        std::function<std::optional<RunningApplication>()> frontmostApplication;
        // The signed-in session: whether a token is at hand, and its background restore.
        std::function<bool()> hasAccessToken;
        std::function<QCoro::Task<>()> restoreSession;
        // Opens the backend connection ahead of a cloud take.
        std::function<void()> warmUpConnection;
        // A new take ends any watch for name corrections.
        std::function<void()> cancelNameLearningWatch;
    };

    static constexpr double kMinimumHoldSeconds = 0.25;
    static constexpr double kStuckCaptureSeconds = 25.0;

    explicit DictationOrchestrator(Services services, QObject* parent = nullptr);
    ~DictationOrchestrator() override;

    // The hotkey service's press and release callbacks.
    void handleHotkeyPress();
    void handleHotkeyRelease();
    void onFnPress();
    void onFnRelease();
    // The capture reached the take ceiling: ends the take as if released.
    void maxHoldReached(double seconds);
    static double maxHoldSeconds() { return 600.0; }

    Phase phase() const { return phase_; }
    static QString phaseName(Phase phase);
    int activeDeliveries() const { return activeDeliveries_; }
    CaptureID currentCaptureID() const { return currentCaptureID_; }
    const std::map<CaptureID, InFlightCapture>& inFlightCaptures() const {
        return inFlightCaptures_;
    }
    const RecordingTrigger& recordingTrigger() const { return recordingTrigger_; }
    // Aborted takes sealed for recovery since the last nudge; the shell announces and
    // resets the count when the phase becomes idle.
    int pendingRecoveryNudgeCount() const { return pendingRecoveryNudgeCount_; }
    void resetRecoveryNudgeCount() { pendingRecoveryNudgeCount_ = 0; }

    bool isIdle() const override { return phase_ == Phase::idle; }
    void presentPillUnlessBusy(const QString& message, const std::optional<QString>& pillText,
                               bool autoClear, bool countNudge) override;

signals:
    void phaseChanged(DictationOrchestrator::Phase phase);

private:
    // What processing receives from the release.
    struct ReleasedTake {
        CaptureID captureID;
        std::shared_ptr<TakeCapture> audio;
        InjectSlot slot;
        double heldSeconds;
        std::optional<TranscriptionMode> pressMode;
        LivePartialSnapshot partials;
        bool shortHoldKept;
        QDateTime releaseTime;
        std::optional<ShellPresenter::PillToken> pillToken;
        CancelToken cancel;
    };
    struct IntendedApp {
        std::optional<QString> name;
        std::optional<QString> bundle;
    };

    void setPhase(Phase phase);
    void settlePhaseAfterTake();
    bool holdIsTooShort() const;
    void dropShortHold();
    void acceptRelease(bool shortHoldKept, LivePartialSnapshot partials);
    void startSessionRestoreIfNeeded();
    void sendDictationStarted();

    static QCoro::Task<> processRecording(QPointer<DictationOrchestrator> self, ReleasedTake take);
    IntendedApp intendedApplication() const;
    void endCapture(CaptureID captureID);
    void reportCaptureFailure(const TakeCapture::AudioError& error, CaptureID captureID,
                              bool shortHoldKept);
    void reportEarlierCaptureFailure(const QString& message, CaptureID captureID,
                                     bool savedToRecovery);
    // Clears the status line after `delay` when it still shows `message`.
    void clearStatusIfUnchanged(const QString& message, Clock::Duration delay);
    QCoro::Task<bool> sealAbortedCapture(QString url, TranscriptionMode originMode,
                                         IntendedApp intended, double heldSeconds);
    void handOff(ReleasedTake take, QString url, IntendedApp intended);
    static QCoro::Task<> runDetachedCompletion(QPointer<DictationOrchestrator> self,
                                               TakeRecord record);
    void endDelivery();

    Services services_;
    Phase phase_ = Phase::idle;
    RecordingTrigger recordingTrigger_;
    std::shared_ptr<TakeCapture> audio_;
    // The previous take's capture while its stop drains the tail.
    std::shared_ptr<TakeCapture> drainingAudio_;
    std::optional<QDateTime> pressStartedAt_;
    std::optional<TranscriptionMode> pressTranscriptionMode_;
    CaptureID currentCaptureID_ = 0;
    std::map<CaptureID, InFlightCapture> inFlightCaptures_;
    int activeDeliveries_ = 0;
    int pendingRecoveryNudgeCount_ = 0;
    bool isRefreshingAuth_ = false;
};
