#include <gtest/gtest.h>

#include "Support/Text.h"

namespace {
// A family emoji (four people joined by zero-width joiners) and a letter with a
// combining accent: one character each.
const QString kFamily = QStringLiteral("👨‍👩‍👧‍👦");
const QString kAccented = QStringLiteral("e\u0301");
}  // namespace

TEST(Text, CountsUserPerceivedCharacters) {
    EXPECT_EQ(Text::graphemeCount(QString()), 0);
    EXPECT_EQ(Text::graphemeCount(QStringLiteral("abc")), 3);
    EXPECT_EQ(Text::graphemeCount(kFamily), 1);
    EXPECT_EQ(Text::graphemeCount(kAccented + kFamily), 2);
    EXPECT_EQ(Text::graphemeCount(QStringLiteral("🇩🇪")), 1);
    EXPECT_EQ(Text::graphemeCount(QStringLiteral("\r\n")), 1);
}

TEST(Text, CutsOnlyBetweenCharacters) {
    const QString text = QStringLiteral("a") + kFamily + kAccented + QStringLiteral("z");
    EXPECT_EQ(Text::graphemePrefix(text, 0), QString());
    EXPECT_EQ(Text::graphemePrefix(text, 2), QStringLiteral("a") + kFamily);
    EXPECT_EQ(Text::graphemePrefix(text, 3), QStringLiteral("a") + kFamily + kAccented);
    EXPECT_EQ(Text::graphemePrefix(text, 10), text);

    EXPECT_EQ(Text::elided(text, 4), text);
    EXPECT_EQ(Text::elided(text, 3),
              QStringLiteral("a") + kFamily + kAccented + QStringLiteral("…"));
    EXPECT_EQ(Text::elided(QString(), 0), QString());
}

TEST(Text, KeepsWholeCharactersWithinAUtf16Budget) {
    const QString text = QStringLiteral("ab") + kFamily + QStringLiteral("c");
    EXPECT_EQ(Text::prefixWithinUtf16(text, 2), QStringLiteral("ab"));
    EXPECT_EQ(Text::prefixWithinUtf16(text, 2 + kFamily.size() - 1), QStringLiteral("ab"));
    EXPECT_EQ(Text::prefixWithinUtf16(text, 2 + kFamily.size()), QStringLiteral("ab") + kFamily);
    EXPECT_EQ(Text::prefixWithinUtf16(text, 1000), text);
    EXPECT_EQ(Text::prefixWithinUtf16(text, 0), QString());
}

// The edges of both control blocks, and the line breaks and tab inside them.
TEST(Text, DropsControlCharactersButTabAndLineBreaks) {
    const struct {
        char16_t unit;
        bool kept;
    } cases[] = {
        {0x00, false}, {0x08, false}, {0x09, true},  {0x0A, true},   {0x0B, true},
        {0x0C, true},  {0x0D, true},  {0x0E, false}, {0x1B, false},  {0x1F, false},
        {0x20, true},  {0x7E, true},  {0x7F, false}, {0x80, false},  {0x85, true},
        {0x9B, false}, {0x9F, false}, {0xA0, true},  {0x2028, true},
    };
    for (const auto& c : cases) {
        const QString text = QStringLiteral("a") + QChar(c.unit) + QStringLiteral("b");
        EXPECT_EQ(Text::withoutControlCharacters(text), c.kept ? text : QStringLiteral("ab"))
            << std::hex << int(c.unit);
    }
    EXPECT_EQ(Text::withoutControlCharacters(kFamily + QStringLiteral("\x1b") + kAccented),
              kFamily + kAccented);
    EXPECT_EQ(Text::withoutControlCharacters(QStringLiteral("\x1b\x7f")), QString());
}
