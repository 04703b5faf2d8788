#pragma once

#include <QString>
#include <cstddef>
#include <optional>

#include "App/TelemetryService.h"

// What the dictation orchestrator asks of the application shell: the status line and
// its pills, the status menu and icon, the sound cues, the recording counter, the
// display-wake assertion and telemetry. The application delegate implements it; tests
// give a recording fake. Main thread only.
class ShellPresenter {
public:
    using PillToken = std::size_t;

    virtual ~ShellPresenter() = default;

    // The status line with its error pill and telemetry.
    virtual void showError(const QString& message, const std::optional<QString>& pillText,
                           bool autoClear) = 0;
    // Rebuilds the status menu and the status icon.
    virtual void refreshStatusMenu() = 0;
    // The status line (the menu's last-error line) without a pill; empty clears it.
    virtual QString statusLine() const = 0;
    virtual void setStatusLine(const QString& text) = 0;

    virtual void playStartCue() = 0;
    virtual void playStopCue() = 0;

    // The recording pill: shown at a press, switched to processing at a release (its
    // session token, none when it is not on screen), hidden at a dropped press.
    virtual void showRecordingPill() = 0;
    virtual std::optional<PillToken> showProcessingPill() = 0;
    virtual void hideRecordingPill() = 0;
    // The end of a take: hides the pill only while it still shows this take.
    virtual void hideRecordingPillForTake(std::optional<PillToken> token) = 0;
    // The live preview label: shown (empty) at a press, then given each new partial text and
    // laid out again.
    virtual void showPartialLabel(const QString& text) = 0;
    virtual void setPartialLabelText(const QString& text) = 0;
    virtual void hidePartialLabel() = 0;

    // Phase side effects: the recording counter and the display-wake assertion.
    virtual void startRecordingCounter() = 0;
    virtual void stopRecordingCounter() = 0;
    virtual void acquireDisplayWake() = 0;
    virtual void releaseDisplayWake() = 0;
    // The orchestrator became idle: a postponed update may install, a due recovery
    // nudge may show.
    virtual void resumePostponedInstall() = 0;
    virtual void showRecoveryNudgeIfDue() = 0;

    // Sends the event now, or queues it for the next flush when `deferred`.
    virtual void sendTelemetry(TelemetryService::Event event,
                               const TelemetryService::Properties& properties, bool deferred) = 0;
    virtual void flushDeferredTelemetry() = 0;
};
