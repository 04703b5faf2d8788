#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

#include "App/DisplayWakefulnessAssertion.h"
#include "App/Pills/PartialLabel.h"
#include "App/Pills/RecordingPill.h"
#include "App/Pills/RecoveryPill.h"
#include "App/SoundPlayer.h"
#include "Orchestrator/DictationOrchestrator.h"
#include "Orchestrator/ShellPresenter.h"

class ShellServices;
class StatusLine;
class UpdaterAuditDelegate;

// What a take shows and sounds: the status line, the pills, the cues and the recording
// counter on the status icon, with the side effects of the orchestrator's phases (the menu,
// the display wake, a postponed install, the recovery nudge and the telemetry flush). It
// owns the pills and the cues. Main thread only.
class TakePresenter : public QObject, public ShellPresenter {
    Q_OBJECT
public:
    struct Dependencies {
        ShellServices& services;
        StatusLine& statusLine;
        UpdaterAuditDelegate& updater;
        Clock& clock;
        // The status menu and icon, rebuilt from the current state.
        std::function<void()> refreshStatusMenu;
        // The recording time on the status icon; none hides it.
        std::function<void(const std::optional<QString>&)> showRecordingCounter;
        // Puts a recovered dictation's text on the clipboard; false when it is gone.
        std::function<bool(const QUuid&)> copyRecoveredDictation;
    };

    explicit TakePresenter(Dependencies dependencies);
    ~TakePresenter() override;

    // Hangs the phase side effects on the orchestrator's phase changes.
    void follow(DictationOrchestrator& orchestrator);

    // The recording counter's text for whole seconds: "0:00", "1:15", "62:05".
    static QString elapsedLabel(qint64 seconds);

    void showError(const QString& message, const std::optional<QString>& pillText,
                   bool autoClear) override;
    void showErrorPill(const QString& text, double seconds) override;
    void showRecoveryPill(const QString& text, const QUuid& entry, double seconds) override;
    void showSecureInputAlert(const QString& title, const QString& text,
                              std::function<void()> onDontShowAgain) override;
    void showSignInWindow() override;
    void refreshStatusMenu() override;
    QString statusLine() const override;
    void setStatusLine(const QString& text) override;
    void playStartCue() override;
    void playStopCue() override;
    void showRecordingPill() override;
    std::optional<PillToken> showProcessingPill() override;
    void hideRecordingPill() override;
    void hideRecordingPillForTake(std::optional<PillToken> token) override;
    void showPartialLabel(const QString& text) override;
    void setPartialLabelText(const QString& text) override;
    void hidePartialLabel() override;
    void resumePostponedInstall() override;
    void startNameLearning(const QString& pasted) override;
    void recordUsage(double seconds) override;
    void sendTelemetry(TelemetryService::Event event,
                       const TelemetryService::Properties& properties, bool deferred) override;
    void flushDeferredTelemetry() override;

private:
    void phaseChanged(DictationOrchestrator::Phase phase);
    void startRecordingCounter();
    void tickRecordingCounter();
    void stopRecordingCounter();
    void showRecoveryNudgeIfDue();

    Dependencies d_;
    DictationOrchestrator* orchestrator_ = nullptr;
    RecordingPill recordingPill_;
    PartialLabel partialLabel_;
    RecoveryPill recoveryPill_;
    SoundPlayer cues_;
    DisplayWakefulnessAssertion displayWake_;
    QTimer recordingCounter_;
    std::optional<QDateTime> recordingCounterStartedAt_;
    std::optional<QDateTime> lastRecoveryNudgeAt_;
};
