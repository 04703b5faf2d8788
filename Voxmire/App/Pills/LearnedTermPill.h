#pragma once

#include <QString>
#include <functional>

#include "App/Pills/ClickablePill.h"

// Announces a term added to the personal dictionary; one click undoes the learning
// through the caller's undo action. Main thread only.
class LearnedTermPill : public ClickablePill {
    Q_OBJECT
public:
    LearnedTermPill(ErrorPill& errorPill, Clock& clock);

    static LearnedTermPill& shared();

    // Shown for 12 s.
    void show(const QString& term, std::function<void()> onUndo);
};
