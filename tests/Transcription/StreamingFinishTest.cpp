#include <gtest/gtest.h>

#include "StreamingFixture.h"

using Outcome = StreamingOutcome;
using Reply = FakeRealtimeServer::Reply;
using namespace std::chrono_literals;

namespace {

Reply says(const char* text, std::chrono::milliseconds delay = 0ms) {
    return Reply{QString::fromUtf8(text), {}, delay, false};
}

}  // namespace

class StreamingFinishTest : public StreamingFixture {
protected:
    // Two slices cut at pauses, and a final slice of voice released into a short tail.
    Outcome threeSlices() {
        client = makeClient();
        open(*client);
        speakSlice(*client);
        speakSlice(*client, 10);
        feed(*client, kVoice, 10);
        client->markReleased();
        feed(*client, kQuiet, 2);
        return run(client->finishTake(std::nullopt));
    }

    AuditLog::Entry takeEntry() {
        const auto entries = entriesOf(AuditLog::CallType::transcribe);
        EXPECT_EQ(entries.size(), 1);
        return entries.value(0);
    }

    std::unique_ptr<StreamingTranscriptionClient> client;
};

TEST_F(StreamingFinishTest, AnAcceptedWholeTakeReadingIsUsed) {
    realtime.scriptSlices({says("One."), says("Two."), says("Three.")});
    realtime.scriptWhole(says("One two three."));
    EXPECT_EQ(threeSlices(), (Outcome{Outcome::Kind::transcript, "One two three."}));
    EXPECT_EQ(client->slicedTextBehindTheWholeTake(), QStringLiteral("One. Two. Three."));
    EXPECT_TRUE(client->awaitsOnlyTheWholeTake());
    const AuditLog::Entry entry = takeEntry();
    EXPECT_EQ(entry.outcome, QStringLiteral("ok (14 chars, 3 slices, read whole)"));
    EXPECT_EQ(entry.endpointHost, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(entry.endpointPath, QStringLiteral("/v1/realtime"));
    EXPECT_EQ(entry.audioSeconds, 5);
    const QStringList lines = entry.sliceDetail->split(u'\n');
    ASSERT_EQ(lines.size(), 4);
    // Voice counts from 0.8 s into the take.
    EXPECT_EQ(lines[0], QStringLiteral("2.1s v9 | One."));
    EXPECT_EQ(lines[1], QStringLiteral("1.3s v10 p300 | Two."));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("whole ")) && lines[3].endsWith(u"s used"));
}

TEST_F(StreamingFinishTest, ADeclinedOrMissingWholeTakeLeavesTheSlices) {
    realtime.scriptSlices({says("One."), says("Two."), says("Three.")});
    realtime.scriptWhole(says("Something else."));
    EXPECT_EQ(threeSlices(), (Outcome{Outcome::Kind::transcript, "One. Two. Three."}));
    EXPECT_TRUE(takeEntry().sliceDetail->endsWith(
        u"s declined (0% of its words are in the slices) | Something else."));

    auditLog.clearAll();
    realtime.scriptSlices({says("One."), says("Two."), says("Three.")});
    realtime.scriptWhole(std::nullopt);
    EXPECT_EQ(threeSlices().kind, Outcome::Kind::transcript);
    EXPECT_TRUE(takeEntry().sliceDetail->endsWith(u"\nwhole not delivered (late)"));
}

// The whole take skips the second slice's words: that slice is read again, and the whole
// take is used only when the second reading differs from the first.
TEST_F(StreamingFinishTest, SecondReadingsDecideOverTheWholeTake) {
    for (const bool agree : {false, true}) {
        auditLog.clearAll();
        realtime.scriptSlices({says("One two."), says("Alpha beta gamma."), says("Three four."),
                               says(agree ? "Alpha, beta gamma." : "Something else.")});
        realtime.scriptWhole(says("One two three four."));
        const Outcome outcome = threeSlices();
        const QString note = takeEntry().sliceDetail->split(u'\n').back();
        if (agree) {
            EXPECT_EQ(outcome.text, QStringLiteral("One two. Alpha beta gamma. Three four."));
            EXPECT_TRUE(
                note.endsWith(u"declined (3 sliced words absent from it, slice 2 read the "
                              u"same twice) | One two three four."))
                << note.toStdString();
        } else {
            EXPECT_EQ(outcome.text, QStringLiteral("One two three four."));
            EXPECT_TRUE(note.endsWith(u"s used, slice 2 read differently twice: Something else."))
                << note.toStdString();
        }
        // The second reading replays the slice's frames on the slice socket, then commits.
        EXPECT_EQ(socket(false) ? socket(false)->frames.back() : QString(),
                  QStringLiteral(R"({"type":"input_audio_buffer.commit"})"));
    }
}

TEST_F(StreamingFinishTest, EveryFailureLeavesTheTakeToTheBatch) {
    struct Case {
        const char* name;
        QList<Reply> slices;
        std::optional<qint64> expectedFrames;
        QString reason;
    };
    const QList<Case> cases{
        {"a slice still unread at the deadline",
         {says("One."), says("Two.", 3000ms)},
         {},
         "deadline"},
        {"a server error",
         {says("One."), Reply{{}, QStringLiteral("busy"), 0ms, false}},
         {},
         "server: busy"},
        {"the socket dropped", {says("One."), Reply{{}, {}, 0ms, true}}, {}, "recv: "},
        {"a buffer the stream never got", {}, 99999, "coverage "},
    };
    for (const Case& c : cases) {
        realtime.scriptSlices(c.slices);
        auto take = makeClient();
        open(*take);
        speakSlice(*take);
        feed(*take, kVoice, 10);
        const Outcome outcome = run(take->finishTake(c.expectedFrames));
        EXPECT_EQ(outcome.kind, Outcome::Kind::unavailable) << c.name;
        EXPECT_TRUE(outcome.text.startsWith(c.reason))
            << c.name << ": " << outcome.text.toStdString();
        EXPECT_TRUE(take->abandoned()) << c.name;
    }
    EXPECT_TRUE(entriesOf(AuditLog::CallType::transcribe).isEmpty());
}

TEST_F(StreamingFinishTest, TheFinalSliceIsCommittedClearedOrLeftToTheBatch) {
    // Room tone only: nothing to read.
    auto silent = makeClient();
    open(*silent);
    feed(*silent, 0.001f, 15);
    EXPECT_EQ(run(silent->finishTake(std::nullopt)), Outcome::unavailable("no speech"));
    ASSERT_TRUE(waitForServer([&] { return socket(false) && socket(false)->closedByClient; }));
    EXPECT_EQ(socket(false)->frames.back(),
              QStringLiteral(R"({"type":"input_audio_buffer.clear"})"));

    // Two slices, then room tone before the release but a loud tail: uncertain, cleared,
    // the slices so far for the batch to complete.
    realtime.scriptSlices({says("One."), says("Two.")});
    auto uncertain = makeClient();
    open(*uncertain);
    speakSlice(*uncertain);
    speakSlice(*uncertain, 10);
    feed(*uncertain, 0.003f, 5);
    uncertain->markReleased();
    feed(*uncertain, 0.02f, 2);
    EXPECT_EQ(run(uncertain->finishTake(std::nullopt)),
              (Outcome{Outcome::Kind::partial, "One. Two."}));

    // Speech in a take of one slice without a voice buffer is still voice.
    realtime.scriptSlices({says("Hi.")});
    auto quiet = makeClient();
    open(*quiet);
    feed(*quiet, 0.01f, 5);
    EXPECT_EQ(run(quiet->finishTake(std::nullopt)), (Outcome{Outcome::Kind::transcript, "Hi."}));
}

TEST_F(StreamingFinishTest, AStreamWithoutASessionOrAfterAFailureAnswersAtOnce) {
    auto unopened = makeClient();
    feed(*unopened, kVoice, 3);
    EXPECT_EQ(run(unopened->finishTake(std::nullopt)), Outcome::unavailable("no session"));
    auto failed = makeClient();
    open(*failed);
    failed->failStream("overrun");
    failed->failStream("later");
    EXPECT_EQ(run(failed->finishTake(std::nullopt)), Outcome::unavailable("overrun"));
}
