#include <gtest/gtest.h>

#include "Platform/HunspellSpellChecker.h"
#include "Platform/SpellChecker.h"

TEST(HunspellSpellChecker, KnowsEnglishWords) {
    SpellChecker& checker = SpellChecker::shared();
    EXPECT_FALSE(checker.findsMisspelling(QStringLiteral("apple")));
    EXPECT_FALSE(checker.findsMisspelling(QStringLiteral("don't")));
    EXPECT_TRUE(checker.findsMisspelling(QStringLiteral("voxmire")));
    EXPECT_TRUE(checker.findsMisspelling(QStringLiteral("apple kubectl")));
}

TEST(HunspellSpellChecker, WithoutADictionaryEveryWordIsUnknown) {
    HunspellSpellChecker checker(QStringLiteral("/nonexistent/en_US.aff"),
                                 QStringLiteral("/nonexistent/en_US.dic"));
    EXPECT_TRUE(checker.findsMisspelling(QStringLiteral("apple")));
}
