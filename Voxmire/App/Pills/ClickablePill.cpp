#include "App/Pills/ClickablePill.h"

#include "App/Pills/ErrorPill.h"
#include "App/Pills/MessagePillView.h"

namespace {
constexpr double confirmationSeconds = 3;
}

ClickablePill::ClickablePill(ErrorPill& errorPill, Clock& clock)
    : MessagePill(FloatingPanel::Input::clickable, clock), errorPill_(errorPill) {}

void ClickablePill::offer(const QString& text, Action action, double seconds) {
    if (!ensurePanel())
        return;
    contentView()->setOnClick([this] { handleClick(); });
    action_ = std::move(action);
    errorPill_.fadeOut();
    if (!present(text))
        return;
    scheduleHide(seconds, [this] { dismiss(); });
}

void ClickablePill::handleClick() {
    if (!action_)
        return;
    const Action action = std::exchange(action_, nullptr);
    resizeInPlace(action());
    scheduleHide(confirmationSeconds, [this] { dismiss(); });
}

void ClickablePill::dismiss() {
    cancelHide();
    action_ = nullptr;
    fadeOutPanel();
}
