#include <gtest/gtest.h>

#include "Transcription/BufferRegrouper.h"
#include "Transcription/SliceDecisions.h"
#include "Transcription/SliceStitching.h"

using namespace SliceStitching;

struct SeamCase {
    QStringList slices;
    QSet<int> continuing;
    QString stitched;
};

TEST(SliceStitchingTest, SeamsAreRepairedWhereTheTextOrTheJudgeSaysTheSentenceGoesOn) {
    const QList<SeamCase> cases{
        {{"I went to the.", "Store and bought milk."}, {1}, "I went to the store and bought milk."},
        {{"I went to the.", "Store and bought milk."}, {}, "I went to the. Store and bought milk."},
        {{"I need to talk.", "To my boss."}, {}, "I need to talk to my boss."},
        {{"I will leave.", "Of course not."}, {}, "I will leave. Of course not."},
        {{"and then we", "Went home."}, {}, "and then we went home."},
        {{"We met.", "john at noon."}, {}, "We met john at noon."},
        {{"We met.", "john at noon.", "I saw John there."},
         {},
         "We met. john at noon. I saw John there."},
        {{"I called.", "Tuesday was busy."}, {1}, "I called Tuesday was busy."},
        {{"I called.", "NASA was busy."}, {1}, "I called NASA was busy."},
        {{"I called.", "I'm busy."}, {1}, "I called I'm busy."},
        {{"I talked to Mr.", "Smith."}, {}, "I talked to Mr. Smith."},
        {{"Do you think we.", "Should go now."}, {1}, "Do you think we should go now?"},
        {{"Do you think that a b c d e f g h i j k l m we.", "Should go now."},
         {1},
         "Do you think that a b c d e f g h i j k l m we should go now."},
        {{"I went to the.", "  ", "Store today."}, {2}, "I went to the store today."},
        {{"Wait a.", "Moment."}, {1}, "Wait a. Moment."},
        {{}, {}, ""},
        {{" ", ""}, {}, ""},
    };
    for (const SeamCase& c : cases)
        EXPECT_EQ(stitchSlices(c.slices, {}, c.continuing), c.stitched)
            << c.slices.join(" | ").toStdString();
}

TEST(SliceStitchingTest, PromptWordsKeepTheirCapitals) {
    const QSet<QString> prompt = contentWords(QStringLiteral("Terms that may appear: Grafana."));
    EXPECT_TRUE(prompt.contains("grafana"));
    EXPECT_FALSE(prompt.contains("that"));
    EXPECT_EQ(stitchSlices({"Open the", "Grafana board."}, prompt, QSet<int>{}),
              QStringLiteral("Open the Grafana board."));
}

TEST(SliceStitchingTest, RemovableStopsAndLinkingWords) {
    EXPECT_TRUE(endsWithRemovableStop("I went home."));
    EXPECT_FALSE(endsWithRemovableStop("Plan A."));
    EXPECT_FALSE(endsWithRemovableStop("see e.g."));
    EXPECT_FALSE(endsWithRemovableStop("and so on etc."));
    EXPECT_FALSE(endsWithRemovableStop("wait…"));
    EXPECT_TRUE(opensWithLinkingWord("With my friend."));
    EXPECT_TRUE(opensWithLinkingWord("to"));
    EXPECT_FALSE(opensWithLinkingWord("As far as I know."));
    EXPECT_FALSE(opensWithLinkingWord("Within reach."));
    EXPECT_EQ(lastCharacters(3, "abcdef"), QStringLiteral("def"));
    EXPECT_EQ(lastCharacters(9, "ab"), QStringLiteral("ab"));
}

TEST(SliceDecisionsTest, RoomLevelAndStandingOut) {
    std::vector<float> levels(19, 0.01f);
    EXPECT_FALSE(SliceDecisions::roomLevelEstimate(false, levels, 0.01f));
    for (int i = 0; i < 20; ++i)
        levels.push_back(0.02f);
    levels.resize(20);
    // Sorted: nineteen 0.01 and one 0.02; the median is the 11th smallest.
    EXPECT_TRUE(SliceDecisions::roomLevelEstimate(false, levels, 0.012f));
    EXPECT_FALSE(SliceDecisions::roomLevelEstimate(false, levels, 0.013f));
    EXPECT_FALSE(SliceDecisions::roomLevelEstimate(true, levels, 0.001f));
    EXPECT_FALSE(SliceDecisions::standsOut(1, {}));
    EXPECT_TRUE(SliceDecisions::standsOut(0.02f, {0.001f, 0.002f, 0.01f, 0.5f}));
    EXPECT_FALSE(SliceDecisions::standsOut(0.019f, {0.001f, 0.002f, 0.01f, 0.5f}));
}

TEST(SliceDecisionsTest, TheFinalScreening) {
    using Kind = StreamingOutcome::Kind;
    const QString prompt = QStringLiteral("Terms that may appear: Grafana, Kubernetes.");
    struct Case {
        QString text;
        std::optional<QString> prompt;
        bool uncertain;
        QString language;
        QStringList slices;
        StreamingOutcome expected;
    };
    const QList<Case> cases{
        {"", std::nullopt, false, "en", {}, StreamingOutcome::unavailable("empty")},
        {"Deploy it now.",
         prompt,
         false,
         "en",
         {"Grafana Kubernetes", "deploy it now."},
         StreamingOutcome::unavailable("slice prompt echo")},
        {"Grafana Kubernetes",
         prompt,
         false,
         "en",
         {"Grafana Kubernetes"},
         StreamingOutcome::unavailable("prompt echo")},
        {"Deploy it.",
         prompt,
         false,
         "en",
         {"Terms that may appear: x", "Deploy it."},
         StreamingOutcome::unavailable("slice prompt echo")},
        {"Hello Мир",
         std::nullopt,
         false,
         "en",
         {},
         StreamingOutcome::unavailable("script mismatch")},
        {"Hello Мир", std::nullopt, false, "ru", {}, {Kind::transcript, "Hello Мир"}},
        {"Some text", std::nullopt, true, "en", {}, {Kind::partial, "Some text"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            SliceDecisions::isSlicePromptEcho(c.text, c.prompt, c.uncertain, c.language, c.slices),
            c.expected)
            << c.text.toStdString();
}

TEST(BufferRegrouperTest, FragmentsBecomeBuffersOf100Milliseconds) {
    std::vector<std::size_t> sizes;
    BufferRegrouper regrouper([&sizes](AudioBuffer buffer) {
        sizes.push_back(buffer.samples.size());
        return sizes.size() < 4;
    });
    const auto fragment = [](std::size_t frames, double rate) {
        return AudioBuffer{std::vector<float>(frames, 0.1f), rate, 0};
    };
    EXPECT_TRUE(regrouper.push(fragment(2646, 44100)));  // 60 ms
    EXPECT_TRUE(regrouper.push(fragment(2646, 44100)));
    EXPECT_EQ(sizes, std::vector<std::size_t>{4410});
    EXPECT_TRUE(regrouper.push(fragment(100, 16000)));  // a new format hands over the rest
    EXPECT_EQ(sizes, (std::vector<std::size_t>{4410, 882}));
    EXPECT_TRUE(regrouper.flush());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{4410, 882, 100}));
    EXPECT_TRUE(regrouper.flush());
    EXPECT_FALSE(regrouper.push(fragment(1600, 16000)));  // the sink refused it
}
