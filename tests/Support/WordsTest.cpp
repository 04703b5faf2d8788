#include <gtest/gtest.h>

#include "Support/Words.h"

TEST(Words, ComparableWordsLowerCaseAndDropApostrophes) {
    struct Case {
        QString text;
        QStringList words;
    };
    const Case cases[] = {
        {QStringLiteral("Don't STOP, it’s 4pm!"),
         {QStringLiteral("dont"), QStringLiteral("stop"), QStringLiteral("its"),
          QStringLiteral("4pm")}},
        {QStringLiteral("?! -- ... ,"), {}},
        {QStringLiteral("' ’ '’'"), {}},
        {QString(), {}},
        // Letters with marks, other scripts and digits of other scripts are word characters.
        {QStringLiteral("Café naïve Ελλάδα ٣٤"),
         {QStringLiteral("café"), QStringLiteral("naïve"), QStringLiteral("ελλάδα"),
          QStringLiteral("٣٤")}},
        {QStringLiteral("e\u0301t\u00e9\tline\nbreak"),
         {QStringLiteral("e\u0301t\u00e9"), QStringLiteral("line"), QStringLiteral("break")}},
        // Characters outside the basic plane are compared whole.
        {QStringLiteral("𝐀bc 😀 x"), {QStringLiteral("𝐀bc"), QStringLiteral("x")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(comparableWords(c.text), c.words) << c.text.toStdString();
}

TEST(Words, LongestCommonSubsequenceCountsWordsInOrder) {
    const auto list = [](const char* text) { return QString::fromUtf8(text).split(' '); };
    EXPECT_EQ(longestCommonSubsequence(list("a b c d"), list("b x d a")), 2);
    EXPECT_EQ(longestCommonSubsequence(list("a b c"), {}), 0);
    EXPECT_EQ(longestCommonSubsequence({}, list("a")), 0);
    EXPECT_EQ(longestCommonSubsequence(list("a a a"), list("a a")), 2);
    EXPECT_EQ(longestCommonSubsequence(list("the cat sat"), list("the black cat sat down")), 3);
}

TEST(Words, CoverageAndAgreement) {
    struct Case {
        const char* a;
        const char* b;
        double coverage;
        double agreement;
    };
    const Case cases[] = {
        {"the cat sat", "the black cat sat down", 1.0, 3.0 / 5.0},
        {"the cat sat", "cat", 1.0 / 3.0, 1.0 / 3.0},
        {"", "anything at all", 1.0, 0.0},
        {"something", "", 0.0, 0.0},
        {"", "", 1.0, 1.0},
        {"!!", "...", 1.0, 1.0},
        {"Don't stop", "dont STOP.", 1.0, 1.0},
        {"sat cat the", "the cat sat", 1.0 / 3.0, 1.0 / 3.0},
    };
    for (const Case& c : cases) {
        const QString a = QString::fromUtf8(c.a);
        const QString b = QString::fromUtf8(c.b);
        EXPECT_DOUBLE_EQ(wordCoverage(a, b), c.coverage) << c.a << " / " << c.b;
        EXPECT_DOUBLE_EQ(wordAgreement(a, b), c.agreement) << c.a << " / " << c.b;
    }
}

TEST(WordsAgree, ComparesComparableWords) {
    EXPECT_TRUE(wordsAgree(QStringLiteral("..."), QStringLiteral("!?")));
    EXPECT_FALSE(wordsAgree(QString(), QStringLiteral("hello")));
    EXPECT_FALSE(wordsAgree(QStringLiteral("hello"), QString()));
    EXPECT_TRUE(wordsAgree(QStringLiteral("Hello, world!"), QStringLiteral("hello world")));
    EXPECT_TRUE(wordsAgree(QStringLiteral("a b c d e"), QStringLiteral("a b c d x")));
    EXPECT_FALSE(wordsAgree(QStringLiteral("a b c d e"), QStringLiteral("a b c x y")));
}
