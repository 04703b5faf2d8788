#include <gtest/gtest.h>

#include <random>

#include "Support/WordAlignment.h"

namespace {

using Kind = WholeTakeVerdict::Kind;

QString numberedWords(int count, int markEvery = 0, const QString& prefix = QStringLiteral("w")) {
    QStringList words;
    for (int i = 1; i <= count; ++i)
        words << prefix + QString::number(i) + (markEvery && i % markEvery == 0 ? "." : "");
    return words.join(QLatin1Char(' '));
}

TEST(AlignWords, FollowsTheLongestCommonSubsequence) {
    EXPECT_EQ(alignWords({"a", "a", "b"}, {"a", "b"}), (WordAlignment{0, std::nullopt, 1}));
    EXPECT_EQ(alignWords({"x", "y"}, {"y", "x"}), (WordAlignment{std::nullopt, 0}));
    EXPECT_TRUE(alignWords({}, {"a"}).empty());
    EXPECT_EQ(alignWords({"a", "b"}, {}), (WordAlignment{std::nullopt, std::nullopt}));
}

// The alignment read off a full table of suffix subsequence lengths (the test's words are
// numbers).
WordAlignment alignWithFullTable(const QStringList& first, const QStringList& second) {
    const auto numbers = [](const QStringList& words) {
        std::vector<int> result;
        for (const QString& word : words)
            result.push_back(word.toInt());
        return result;
    };
    const std::vector<int> a = numbers(first);
    const std::vector<int> b = numbers(second);
    const qsizetype n = first.size();
    const qsizetype m = second.size();
    std::vector<std::vector<int>> cell(size_t(n) + 1, std::vector<int>(size_t(m) + 1, 0));
    for (qsizetype i = n - 1; i >= 0; --i)
        for (qsizetype j = m - 1; j >= 0; --j)
            cell[i][j] =
                a[i] == b[j] ? cell[i + 1][j + 1] + 1 : std::max(cell[i + 1][j], cell[i][j + 1]);
    WordAlignment alignment(size_t(n), std::nullopt);
    for (qsizetype i = 0, j = 0; i < n && j < m;) {
        if (a[i] == b[j])
            alignment[i++] = int(j++);
        else if (cell[i + 1][j] < cell[i][j + 1])
            ++j;
        else
            ++i;
    }
    return alignment;
}

// Random words from a small vocabulary, so that ties and repeats are common.
QStringList randomWords(std::mt19937& random, int count, int vocabulary) {
    QStringList words;
    for (int k = 0; k < count; ++k)
        words << QString::number(random() % unsigned(vocabulary));
    return words;
}

// The words with `edits` random deletions, insertions and replacements.
QStringList edited(std::mt19937& random, QStringList words, int edits, int vocabulary) {
    for (int k = 0; k < edits; ++k) {
        const qsizetype at = words.isEmpty() ? 0 : qsizetype(random() % unsigned(words.size()));
        const QString word = QString::number(random() % unsigned(vocabulary));
        switch (random() % 3) {
            case 0:
                if (!words.isEmpty())
                    words.removeAt(at);
                break;
            case 1:
                words.insert(at, word);
                break;
            default:
                if (!words.isEmpty())
                    words[at] = word;
        }
    }
    return words;
}

TEST(AlignWords, MatchesTheFullTableOnRandomPairs) {
    std::mt19937 random(40);
    for (int round = 0; round < 120; ++round) {
        const int length = round % 40 == 0 ? 2000 : int(random() % 300);
        const int vocabulary = 2 + int(random() % 40);
        const QStringList first = randomWords(random, length, vocabulary);
        const QStringList second =
            round % 4 == 1 ? randomWords(random, int(random() % unsigned(length + 300)), vocabulary)
                           : edited(random, first, int(random() % (length / 4 + 2)), vocabulary);
        ASSERT_EQ(alignWords(first, second), alignWithFullTable(first, second))
            << "round " << round << ": " << first.size() << " against " << second.size();
        ASSERT_EQ(alignWords(second, first), alignWithFullTable(second, first)) << round;
    }
}

struct VerdictCase {
    const char* name;
    QString whole;
    QStringList slices;
    WholeTakeVerdict verdict;
};

class WholeTake : public testing::TestWithParam<VerdictCase> {};

TEST_P(WholeTake, IsJudgedAgainstTheSlices) {
    const VerdictCase& c = GetParam();
    EXPECT_EQ(compareSlicesWithWhole(c.whole, c.slices), c.verdict) << c.name;
}

WholeTakeVerdict declined(const char* reason) {
    return {Kind::declined, reason, {}, {}};
}
WholeTakeVerdict reread(QList<int> slices, const char* note) {
    return {Kind::rereadSlices, {}, slices, note};
}

// 100 words whose marks end runs of `run` words.
QString punctuatedEvery(int run) {
    QStringList words;
    for (int i = 1; i <= 100; ++i)
        words << QStringLiteral("w%1").arg(i) + (i % run == 0 && i / run <= 2 ? "." : "");
    return words.join(' ') + '.';
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WholeTake,
    testing::Values(
        VerdictCase{"empty", "...", {"a"}, declined("empty")},
        VerdictCase{"no sliced words", "a b", {"", "?"}, declined("no sliced words to hold it to")},
        VerdictCase{"24 words unpunctuated", numberedWords(24), {numberedWords(24)}, {}},
        VerdictCase{"25 words unpunctuated",
                    numberedWords(25),
                    {numberedWords(25)},
                    declined("not punctuated")},
        VerdictCase{"run of 39", punctuatedEvery(39), {punctuatedEvery(39)}, {}},
        VerdictCase{
            "run of 40", punctuatedEvery(40), {punctuatedEvery(40)}, declined("not punctuated")},
        VerdictCase{"59.9 percent found",
                    numberedWords(1000, 10),
                    {numberedWords(599)},
                    declined("59% of its words are in the slices")},
        VerdictCase{"three skipped words",
                    "alpha beta zeta eta theta.",
                    {"alpha beta", "gamma delta epsilon", "zeta eta theta"},
                    reread({1}, "3 sliced words absent from it")},
        VerdictCase{"skipped fillers and you know",
                    "alpha beta zeta eta theta.",
                    {"alpha beta um uh like you know", "zeta eta theta"},
                    {}},
        VerdictCase{"skipped repeats of the context",
                    "alpha beta zeta eta theta.",
                    {"alpha beta beta alpha zeta", "zeta eta theta"},
                    {}},
        VerdictCase{"one word missing at the end",
                    "alpha beta gamma delta epsilon.",
                    {"alpha beta gamma", "delta epsilon", "omega"},
                    reread({2}, "1 sliced word absent from it")},
        VerdictCase{"one word missing in the middle",
                    "alpha beta gamma delta epsilon.",
                    {"alpha beta omega gamma delta epsilon"},
                    {}},
        VerdictCase{"whole take has other words there, holds too few",
                    "alpha beta x y z zeta eta theta.",
                    {"alpha beta", "gamma delta epsilon", "zeta eta theta"},
                    declined("holds 62% of the sliced words")},
        VerdictCase{"several words missing at the end",
                    "a b c d e f g h i j.",
                    {"a b c d e f g h i j k l m n o p"},
                    reread({0}, "6 sliced words absent from it")}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(WholeTake, RefusesComparisonsTooLargeToTable) {
    EXPECT_EQ(compareSlicesWithWhole(numberedWords(4001, 10), {numberedWords(4000)}),
              declined("too long to compare"));
}

TEST(PromptTerms, ReadsTheDictionarySentence) {
    EXPECT_EQ(promptTermSet(QStringLiteral(
                  "Dictation. Terms that may appear: Kubernetes, k8s, Zig. Speak clearly.")),
              QSet<QString>{"kubernetes"});
    EXPECT_TRUE(promptTermSet(QStringLiteral("Dictation about Kubernetes.")).isEmpty());
    EXPECT_TRUE(promptTermSet(std::nullopt).isEmpty());
    EXPECT_EQ(promptTermSet(QStringLiteral("terms THAT may appear: Grafana v1.2 dashboards")),
              (QSet<QString>{"grafana", "dashboards"}));
}

TEST(PromptTerms, AreRestoredWhereTheTextMisheardThem) {
    const QSet<QString> terms{"kubernetes"};
    EXPECT_EQ(restorePromptTerms(QStringLiteral("we deploy to cooper netties today"),
                                 {QStringLiteral("we deploy to Kubernetes today")}, terms),
              QStringLiteral("we deploy to Kubernetes today"));
    EXPECT_EQ(restorePromptTerms(
                  QStringLiteral("we deploy to (cooper), today"),
                  {QStringLiteral("we deploy"), QStringLiteral("to Kubernetes today")}, terms),
              QStringLiteral("we deploy to (Kubernetes), today"));
    EXPECT_EQ(restorePromptTerms(QStringLiteral("we  run kubernetes\ttoday"),
                                 {QStringLiteral("we run Kubernetes today")}, terms),
              QStringLiteral("we run kubernetes today"));
    EXPECT_EQ(restorePromptTerms(QStringLiteral("we  run\n"), {QStringLiteral("x")}, {}),
              QStringLiteral("we  run\n"));
    EXPECT_EQ(restorePromptTerms(QStringLiteral("a b c d e f"), {QStringLiteral("a Kubernetes b")},
                                 terms),
              QStringLiteral("a b c d e f"));
}

}  // namespace
