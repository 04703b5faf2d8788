#include "Devices/InsertionTarget.h"

namespace {

// Enough of the last text's end to tell it from other text ending the same way.
constexpr qsizetype kComparedTail = 200;

// The last take's end as the field shows it before the caret: its last line (a word
// processor shows one paragraph per element), or as much of it as is compared.
QString visibleEnd(const QString& typed) {
    return typed.mid(typed.lastIndexOf(QLatin1Char('\n')) + 1).right(kComparedTail);
}

}  // namespace

bool InsertionPlace::continues(const InsertionPlace& previous, const QString& typed) const {
    if (window != previous.window || (field && previous.field && field != previous.field))
        return false;
    return !textBeforeCaret || textBeforeCaret->endsWith(visibleEnd(typed));
}

QCoro::Task<InsertionPlace> InsertionTarget::placeOf(InsertionTarget target) {
    InsertionPlace place{target.window, std::nullopt, std::nullopt};
    const FocusLookup lookup = co_await fieldAtReleaseOf(target);
    place.field = textField(lookup);
    if (place.field && lookup.element.caretOffset >= 0)
        place.textBeforeCaret = lookup.element.textBeforeCaret;
    co_return place;
}

QCoro::Task<FocusLookup> InsertionTarget::fieldAtReleaseOf(const InsertionTarget& target) {
    if (!target.fieldAtRelease)
        co_return FocusLookup{FocusLookup::Outcome::unreadable, {}, QStringLiteral("not read")};
    co_return co_await target.fieldAtRelease->value();
}

std::optional<AccessibleRef> InsertionTarget::textField(const FocusLookup& lookup) {
    if (lookup.outcome != FocusLookup::Outcome::found || !lookup.element.isEditable)
        return std::nullopt;
    return lookup.element.ref;
}
