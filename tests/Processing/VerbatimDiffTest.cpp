#include <gtest/gtest.h>

#include <random>

#include "Processing/VerbatimDiff.h"
#include "Support/Words.h"

namespace {

using Kind = DiffSegment::Kind;
using VerbatimDiff::diffSegments;
using VerbatimDiff::diffTokens;

DiffSegment same(const char* text) {
    return {Kind::unchanged, QString::fromUtf8(text)};
}
DiffSegment added(const char* text) {
    return {Kind::added, QString::fromUtf8(text)};
}
DiffSegment removed(const char* text) {
    return {Kind::removed, QString::fromUtf8(text)};
}

TEST(VerbatimDiff, TokensAreRunsOfOneClass) {
    EXPECT_EQ(diffTokens(QStringLiteral("Hello, world!")),
              (QStringList{"Hello", ", ", "world", "!"}));
    EXPECT_TRUE(diffTokens(QString()).isEmpty());
    // A letter with its combining mark, digits and an emoji cluster stay whole.
    EXPECT_EQ(
        diffTokens(QString::fromUtf8("cafe\u0301 42 👍🏽!")),
        (QStringList{QString::fromUtf8("cafe\u0301"), " ", "42", QString::fromUtf8(" 👍🏽!")}));
}

struct SegmentCase {
    const char* raw;
    const char* cleaned;
    QList<DiffSegment> segments;
};

class Segments : public testing::TestWithParam<SegmentCase> {};

// Inputs with a single shortest edit script.
TEST_P(Segments, FollowTheShortestScript) {
    const SegmentCase& c = GetParam();
    EXPECT_EQ(diffSegments(QString::fromUtf8(c.raw), QString::fromUtf8(c.cleaned)), c.segments)
        << c.raw << " → " << c.cleaned;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Segments,
    testing::Values(SegmentCase{"same words", "same words", {same("same words")}},
                    SegmentCase{"", "", {}}, SegmentCase{"", "Hello", {added("Hello")}},
                    SegmentCase{"Hello", "", {removed("Hello")}},
                    SegmentCase{"Hello, world!",
                                "Hello world!",
                                {same("Hello"), added(" "), removed(", "), same("world!")}},
                    SegmentCase{"a b", "a c", {same("a "), added("c"), removed("b")}},
                    SegmentCase{"we ship it friday",
                                "We ship it Friday.",
                                {added("We"), removed("we"), same(" ship it "), added("Friday."),
                                 removed("friday")}},
                    // Canonically equivalent spellings are the same word.
                    SegmentCase{"caf\u00e9 now", "cafe\u0301 now", {same("caf\u00e9 now")}}));

QString joined(const QList<DiffSegment>& segments, Kind skipped) {
    QString text;
    for (const DiffSegment& segment : segments)
        if (segment.kind != skipped)
            text += segment.text;
    return text;
}

// For any two texts: the unchanged and added runs give the cleaned text, the unchanged and
// removed runs the raw one, neighbours differ in kind, and the script is a shortest one
// (as many changed tokens as the longest common subsequence leaves).
TEST(VerbatimDiff, PropertiesOnRandomTexts) {
    std::mt19937 random(20261216);
    const QStringList vocabulary{"the", "a", "cat", "dog", " ", ", ", ". ", "ran", "42", "é"};
    auto text = [&] {
        QString built;
        const int tokens = std::uniform_int_distribution<int>(0, 24)(random);
        for (int i = 0; i < tokens; ++i)
            built += vocabulary[std::uniform_int_distribution<qsizetype>(
                0, vocabulary.size() - 1)(random)];
        return built;
    };
    for (int round = 0; round < 400; ++round) {
        const QString raw = text();
        const QString cleaned = text();
        const QList<DiffSegment> segments = diffSegments(raw, cleaned);
        ASSERT_EQ(joined(segments, Kind::removed), cleaned) << raw.toStdString();
        ASSERT_EQ(joined(segments, Kind::added), raw) << cleaned.toStdString();
        qsizetype changed = 0;
        for (qsizetype i = 0; i < segments.size(); ++i) {
            if (i > 0) {
                ASSERT_NE(segments[i].kind, segments[i - 1].kind);
            }
            if (segments[i].kind != Kind::unchanged)
                changed += diffTokens(segments[i].text).size();
        }
        const QStringList r = diffTokens(raw);
        const QStringList c = diffTokens(cleaned);
        const qsizetype shortest = r.size() + c.size() - 2 * longestCommonSubsequence(r, c);
        ASSERT_EQ(changed, shortest) << raw.toStdString() << " | " << cleaned.toStdString();
    }
}

}  // namespace
