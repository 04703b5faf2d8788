#pragma once

#include <QString>
#include <functional>

#include "App/Pills/ClickablePill.h"

// Offers a dictation that could not be delivered: one click puts it on the clipboard
// through the caller's copy action. Main thread only.
class RecoveryPill : public ClickablePill {
    Q_OBJECT
public:
    // True when it put the text on the clipboard, false when nothing was left to copy.
    using CopyAction = std::function<bool()>;

    RecoveryPill(ErrorPill& errorPill, Clock& clock);

    void show(const QString& text, CopyAction onCopy, double duration);

    // "Saved a take that didn't transcribe", or the count of saved takes from 2 on.
    static QString savedTakesLabel(qint64 count);
};
