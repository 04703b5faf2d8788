#include <gtest/gtest.h>

#include "Devices/InsertionTarget.h"

namespace {

// What the field shows before its caret after the last take, against what that take typed:
// a field shows at most its last 1,000 characters, and a word processor only the paragraph
// the caret is in.
TEST(InsertionPlace, ContinuesWhatTheFieldShowsOfTheLastTextsEnd) {
    const WindowFocus window{0x200001, 0x200001};
    const AccessibleRef field{QStringLiteral(":1.5"), QStringLiteral("/view")};
    const QString longTake = QString(1500, QLatin1Char('a')) + QStringLiteral(" end.");
    const struct {
        const char* name;
        QString typed;
        std::optional<QString> beforeCaret;
        bool continues;
    } cases[] = {
        {"the text itself", "First take.", "Notes. First take.", true},
        {"the last paragraph of it", "Dear Ann,\n\nThanks.", "Thanks.", true},
        {"the last 1,000 characters of it", longTake, longTake.right(1000), true},
        {"a caret not shown", "First take.", std::nullopt, true},
        {"text typed after it", "First take.", "First take. More", false},
        {"the start of the field", "First take.", QString(), false},
    };
    const InsertionPlace previous{window, field, QStringLiteral("Notes.")};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const InsertionPlace place{window, field, c.beforeCaret};
        EXPECT_EQ(place.continues(previous, c.typed), c.continues);
    }
}

}  // namespace
