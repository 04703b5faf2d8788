#include "App/Pills/ErrorPill.h"

#include "Support/Clock.h"
#include "Support/SharedInstance.h"

ErrorPill::ErrorPill(Clock& clock) : MessagePill(FloatingPanel::Input::passThrough, clock) {}

ErrorPill& ErrorPill::shared() {
    return SharedInstance<ErrorPill>::get([] { return new ErrorPill(Clock::system()); });
}

void ErrorPill::show(const QString& message, double duration) {
    if (!ensurePanel() || !present(message))
        return;
    scheduleHide(duration, [this] { fadeOut(); });
}

void ErrorPill::fadeOut() {
    cancelHide();
    fadeOutPanel();
}
