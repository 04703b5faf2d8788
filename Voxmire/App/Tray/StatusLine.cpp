/*
 * Holds at most one text and emits changed() after each write or clear. showError and flashStatus
 * set the text first and then schedule a clear that carries the same text.
 */
#include "App/Tray/StatusLine.h"

#include "Orchestrator/TakeMessages.h"
#include "Platform/Log.h"

StatusLine::StatusLine(Dependencies dependencies) : d_(std::move(dependencies)) {}

void StatusLine::showError(const QString& message, const std::optional<QString>& pillText,
                           bool autoClear) {
    qCCritical(lcApp).noquote() << message;
    set(message);
    d_.reportError({{QStringLiteral("category"), errorCategory(message)},
                    {QStringLiteral("reason"), errorReasonCode(message)}});
    d_.showPill(pillText.value_or(message), autoClear ? pillSeconds : stickyPillSeconds);
    if (autoClear)
        clearLater(message, autoClearDelay);
}

void StatusLine::flashStatus(const QString& message, double seconds) {
    set(message);
    // The clock takes whole milliseconds: 1.5 seconds becomes 1500.
    clearLater(message, std::chrono::milliseconds(qRound64(seconds * 1000)));
}

void StatusLine::setText(const QString& message) {
    if (message.isEmpty()) {
        text_.reset();
        emit changed();
    } else {
        set(message);
    }
}

void StatusLine::clearIfUnchanged(const QString& message) {
    // If "A" is flashed and "B" replaces it, the timer for "A" finds "B" here and leaves it,
    // without emitting changed().
    if (text_ != message)
        return;
    text_.reset();
    emit changed();
}

void StatusLine::set(const QString& message) {
    text_ = message;
    emit changed();
}

void StatusLine::clearLater(const QString& message, Clock::Duration delay) {
    d_.clock.schedule(delay, this, [this, message] { clearIfUnchanged(message); });
}
