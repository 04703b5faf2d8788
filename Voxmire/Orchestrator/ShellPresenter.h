#pragma once

#include <QString>
#include <QUuid>
#include <cstddef>
#include <functional>
#include <optional>

#include "Diagnostics/TelemetryService.h"

// What the dictation orchestrator asks of the application shell: the status line and
// its pills, the status menu and icon, the sound cues, a postponed install and telemetry.
// The shell's take presenter implements it; tests give a recording fake. Main thread only.
class ShellPresenter {
public:
    using PillToken = std::size_t;

    virtual ~ShellPresenter() = default;

    // The status line with its error pill and telemetry.
    virtual void showError(const QString& message, const std::optional<QString>& pillText,
                           bool autoClear) = 0;
    // The error pill alone for the given seconds, even while a take is busy.
    virtual void showErrorPill(const QString& text, double seconds) = 0;
    // The pill of a dictation saved to the recovered dictations; a click copies its text.
    virtual void showRecoveryPill(const QString& text, const QUuid& entry, double seconds) = 0;
    // An alert that explains why text could not be typed. It never waits for the user;
    // `onDontShowAgain` runs when the user asks not to see it again.
    virtual void showSecureInputAlert(const QString& title, const QString& text,
                                      std::function<void()> onDontShowAgain) = 0;
    virtual void showSignInWindow() = 0;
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

    // The last delivery of an idle orchestrator ended: a postponed update may install.
    // (The phase's own side effects follow the orchestrator's `phaseChanged`.)
    virtual void resumePostponedInstall() = 0;

    // After a delivered take: watches the field for the user's corrections of the typed
    // text, and counts the dictated seconds of the month.
    virtual void startNameLearning(const QString& pasted) = 0;
    virtual void recordUsage(double seconds) = 0;

    // Sends the event now, or queues it for the next flush when `deferred`.
    virtual void sendTelemetry(TelemetryService::Event event,
                               const TelemetryService::Properties& properties, bool deferred) = 0;
    virtual void flushDeferredTelemetry() = 0;
};
