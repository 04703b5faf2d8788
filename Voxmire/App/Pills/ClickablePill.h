#pragma once

#include <QString>
#include <functional>

#include "App/Pills/MessagePill.h"

class ErrorPill;

// A message pill that offers one action: the first click runs it, shows its confirmation
// in place and hides the pill 3 s later; later clicks do nothing until the next offer.
// Showing it fades out the error pill, which would otherwise sit at the same place.
class ClickablePill : public MessagePill {
    Q_OBJECT
public:
    // Runs the action and answers the confirmation text.
    using Action = std::function<QString()>;

    void handleClick();
    // Hides the pill now, dropping its action unused.
    void dismiss();

protected:
    ClickablePill(ErrorPill& errorPill, Clock& clock);

    // Shows `text` with `action` (replacing an unused earlier one) for `seconds`. Without
    // a screen nothing is shown; the action is kept until the next offer or dismissal.
    void offer(const QString& text, Action action, double seconds);

private:
    ErrorPill& errorPill_;
    Action action_;
};
