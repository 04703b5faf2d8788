#include "App/Pills/RecoveryPill.h"

#include "App/Pills/ErrorPill.h"
#include "Support/Clock.h"

RecoveryPill::RecoveryPill(ErrorPill& errorPill, Clock& clock) : ClickablePill(errorPill, clock) {}

void RecoveryPill::show(const QString& text, CopyAction onCopy, double duration) {
    offer(
        text,
        [onCopy = std::move(onCopy)] {
            return onCopy() ? QStringLiteral("Copied — paste anywhere with Ctrl+V")
                            : QStringLiteral("Already cleared — check the Voxmire menu");
        },
        duration);
}

QString RecoveryPill::savedTakesLabel(qint64 count) {
    if (count <= 1)
        return QStringLiteral("Saved a take that didn't transcribe");
    return QStringLiteral("Saved %1 takes that didn't transcribe").arg(count);
}
