#include <gtest/gtest.h>
#include <QLocale>

#include "Processing/AnswerGuard.h"

namespace {

// Pads a text with plain words (no table phrase, no markup) to at least `length` characters.
QString padded(QString text, int length = 130) {
    while (text.size() < length)
        text += QStringLiteral(" plain words");
    return text;
}

struct SignalCase {
    const char* name;
    QString text;
    std::optional<QString> signal;
};

class AnswerSignal : public testing::TestWithParam<SignalCase> {};

TEST_P(AnswerSignal, NamesTheEvidence) {
    EXPECT_EQ(answerSignal(GetParam().text), GetParam().signal) << GetParam().name;
}

const QString bullets = QStringLiteral("- one\n- two\n- three\n- four\n- five\n");

INSTANTIATE_TEST_SUITE_P(
    Cases, AnswerSignal,
    testing::Values(
        SignalCase{"119 characters of markup",
                   (QStringLiteral("# Head\n") + bullets).leftJustified(119, 'x'), std::nullopt},
        SignalCase{"blanks do not count",
                   QStringLiteral("   \n") +
                       (QStringLiteral("# Head\n") + bullets).leftJustified(119, 'x') +
                       QStringLiteral("  \n "),
                   std::nullopt},
        SignalCase{"120 characters", (QStringLiteral("# Head\n") + bullets).leftJustified(120, 'x'),
                   QStringLiteral("markdown_heading")},
        SignalCase{"indented heading", padded(QStringLiteral("words\n   ### Title")),
                   QStringLiteral("markdown_heading")},
        SignalCase{"seven hashes", padded(QStringLiteral("words\n####### Title")), std::nullopt},
        SignalCase{"four blanks before hash", padded(QStringLiteral("words\n    # Title")),
                   std::nullopt},
        SignalCase{"hash without blank", padded(QStringLiteral("words\n#Title")), std::nullopt},
        SignalCase{"one bold span", padded(QStringLiteral("a **bold** word")), std::nullopt},
        SignalCase{"two bold spans", padded(QStringLiteral("a **bold** and **more**")),
                   QStringLiteral("markdown_bold:2")},
        SignalCase{"asterisks before blank", padded(QStringLiteral("a ** b and ** c")),
                   std::nullopt},
        SignalCase{"numbered lines", padded(QStringLiteral("1. one\n2) two\n10. ten")),
                   QStringLiteral("numbered_list:3")},
        SignalCase{"hundred is no number", padded(QStringLiteral("1. one\n2) two\n100. ten")),
                   QStringLiteral("assistant_register:para_break+list_marker")},
        SignalCase{"heading before bullets", padded(QStringLiteral("# Head\n") + bullets),
                   QStringLiteral("markdown_heading")},
        SignalCase{"bold before numbers",
                   padded(QStringLiteral("**a** **b**\n1. x\n2. y\n3. z\n4. w")),
                   QStringLiteral("markdown_bold:2")},
        SignalCase{"bullets", padded(bullets), QStringLiteral("bulleted_list:5")},
        SignalCase{
            "opener and advice",
            padded(QStringLiteral("Great question! The answer is long, i hope this helps")),
            QStringLiteral("assistant_register:opener:great question+advice:i hope this helps")},
        SignalCase{"opener alone", padded(QStringLiteral("Great question! The answer is long")),
                   std::nullopt},
        SignalCase{"opener in the middle",
                   padded(QStringLiteral("So great question there, I HOPE THIS HELPS")),
                   std::nullopt},
        SignalCase{"all four weak signals",
                   padded(QStringLiteral("Happy to help with this.\n1. first, overall, ok")),
                   QStringLiteral("assistant_register:para_break+opener:happy to help")}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(GuardWords, SplitsLikeTheComparisons) {
    EXPECT_EQ(guardWords(QStringLiteral("Don't won’t well-known MP3 ' ’ -- x")),
              (QStringList{"dont", "wont", "well", "known", "mp3", "x"}));
}

struct DivergenceCase {
    const char* name;
    QString draft;
    QString cloud;
    std::optional<QString> signal;
};

class DraftDivergence : public testing::TestWithParam<DivergenceCase> {};

TEST_P(DraftDivergence, SignalsOnlyLongUnrelatedClouds) {
    EXPECT_EQ(draftDivergence(GetParam().draft, GetParam().cloud), GetParam().signal)
        << GetParam().name;
}

QString words(int count, const QString& word = QStringLiteral("zz")) {
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << word;
    return list.join(QLatin1Char(' '));
}

QString distinctWords(int count) {
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("w%1").arg(i);
    return list.join(QLatin1Char(' '));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DraftDivergence,
    testing::Values(
        DivergenceCase{"four-word draft", QStringLiteral("a b c d"), words(40), std::nullopt},
        DivergenceCase{"expansion 2.4", QStringLiteral("a b c d e"), words(12), std::nullopt},
        DivergenceCase{"expansion 2.6, coverage 0.4", QStringLiteral("a b c d e"),
                       QStringLiteral("a b ") + words(11),
                       QStringLiteral("draft_divergence:coverage_0.40_expansion_2.6x")},
        DivergenceCase{"expansion exactly 2.5", QStringLiteral("a b c d e f"), words(15),
                       QStringLiteral("draft_divergence:coverage_0.00_expansion_2.5x")},
        DivergenceCase{"expansion 2.49", distinctWords(100), words(249), std::nullopt},
        DivergenceCase{"coverage exactly 0.5", QStringLiteral("a b c d e f"),
                       QStringLiteral("a b c ") + words(12), std::nullopt},
        DivergenceCase{"empty cloud", QStringLiteral("a b c d e"), QStringLiteral("..."),
                       std::nullopt}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(DraftDivergence, WritesAFullStopWhateverTheLocale) {
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German));
    EXPECT_EQ(draftDivergence(QStringLiteral("a b c d e"), QStringLiteral("a ") + words(14)),
              QStringLiteral("draft_divergence:coverage_0.20_expansion_3.0x"));
    QLocale::setDefault(previous);
}

}  // namespace
