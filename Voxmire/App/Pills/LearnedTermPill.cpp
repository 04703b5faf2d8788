#include "App/Pills/LearnedTermPill.h"

#include "App/Pills/ErrorPill.h"
#include "Support/Clock.h"
#include "Support/SharedInstance.h"

namespace {
constexpr double shownSeconds = 12;
}

LearnedTermPill::LearnedTermPill(ErrorPill& errorPill, Clock& clock)
    : ClickablePill(errorPill, clock) {}

LearnedTermPill& LearnedTermPill::shared() {
    return SharedInstance<LearnedTermPill>::get(
        [] { return new LearnedTermPill(ErrorPill::shared(), Clock::system()); });
}

void LearnedTermPill::show(const QString& term, std::function<void()> onUndo) {
    offer(
        QStringLiteral("Learned “%1” — click to undo").arg(term),
        [onUndo = std::move(onUndo)] {
            onUndo();
            return QStringLiteral("Removed — Voxmire won't learn it again");
        },
        shownSeconds);
}
