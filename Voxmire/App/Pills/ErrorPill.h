#pragma once

#include "App/Pills/MessagePill.h"

// A passive message (an error or a note) that clicks pass through and that hides itself
// after the caller's time. Main thread only.
class ErrorPill : public MessagePill {
    Q_OBJECT
public:
    explicit ErrorPill(Clock& clock);

    static ErrorPill& shared();

    // Shows `message` (replacing any shown one) and hides it `duration` seconds later.
    void show(const QString& message, double duration);
    // Hides the pill now and cancels its pending hide.
    void fadeOut();
};
