#pragma once

#include "Accessibility.h"
#include "Support/Async.h"

// The accessibility bus through libatspi. All of libatspi's state lives on one worker
// thread of its own, with a private main context that the application's event loop never
// runs, and every call is bounded by a timeout; the main thread only awaits.
class AtspiAccessibility : public Accessibility {
public:
    AtspiAccessibility() = default;

    QCoro::Task<std::optional<FocusedElement>> focusedElement(qint64 processId) override;
    QCoro::Task<WriteResult> replaceSelection(qint64 processId, QString text) override;

private:
    // Connects on first use; false without an accessibility bus.
    QCoro::Task<bool> connect();

    SerialWorker worker_;
};
