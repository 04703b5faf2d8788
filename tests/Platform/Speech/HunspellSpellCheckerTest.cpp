#include <gtest/gtest.h>

#include "Platform/Speech/HunspellSpellChecker.h"
#include "Platform/Speech/SpellChecker.h"
#include "harness/TestSupport.h"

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

TEST(HunspellSpellChecker, ADictionaryLoadedInTheBackgroundAnswersAlike) {
    HunspellSpellChecker checker(QStringLiteral("/usr/share/hunspell/en_US.aff"),
                                 QStringLiteral("/usr/share/hunspell/en_US.dic"));
    checker.preload();
    checker.preload();
    TestSupport::await(checker.whenLoaded());
    EXPECT_FALSE(checker.findsMisspelling(QStringLiteral("apple")));
    EXPECT_TRUE(checker.findsMisspelling(QStringLiteral("voxmire")));

    HunspellSpellChecker missing(QStringLiteral("/nonexistent/en_US.aff"),
                                 QStringLiteral("/nonexistent/en_US.dic"));
    TestSupport::await(missing.whenLoaded());
    EXPECT_TRUE(missing.findsMisspelling(QStringLiteral("apple")));
}

// A released dictionary comes back at the next question, and at the next preload.
TEST(HunspellSpellChecker, AReleasedDictionaryLoadsAgainWhenNeeded) {
    HunspellSpellChecker checker(QStringLiteral("/usr/share/hunspell/en_US.aff"),
                                 QStringLiteral("/usr/share/hunspell/en_US.dic"));
    TestSupport::await(checker.whenLoaded());
    checker.release();
    EXPECT_FALSE(checker.findsMisspelling(QStringLiteral("apple")));
    checker.release();
    TestSupport::await(checker.whenLoaded());
    EXPECT_FALSE(checker.findsMisspelling(QStringLiteral("apple")));
    EXPECT_TRUE(checker.findsMisspelling(QStringLiteral("voxmire")));
}
