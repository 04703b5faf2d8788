#include <gtest/gtest.h>

#include "StreamingFixture.h"
#include "Backend/BackendRequest.h"
#include "Transcription/SeamReader.h"

using Outcome = StreamingOutcome;
using Reply = FakeRealtimeServer::Reply;
using namespace std::chrono_literals;

namespace {

// The frames of a socket as "A" (append) and "C" (commit).
QStringList kinds(const QStringList& frames) {
    QStringList result;
    for (const QString& frame : frames)
        result.append(frame.contains(u"commit") ? QStringLiteral("C") : QStringLiteral("A"));
    return result;
}

Reply says(const char* text, std::chrono::milliseconds delay = 0ms) {
    return Reply{QString::fromUtf8(text), {}, delay, false};
}

}  // namespace

class StreamingSlicingTest : public StreamingFixture {};

// Levels: V voice, q quiet, r the room's level (neither quiet nor voice).
TEST_F(StreamingSlicingTest, TheCutDecisionOnBufferSequences) {
    struct Case {
        const char* name;
        QString levels;  // one letter a buffer
        int commits;
    };
    const QList<Case> cases{
        {"a pause after enough voice cuts", "VVVVVVVVVVVVVVVVVVqqq", 1},
        {"too little voice holds the pause", "VVVVVVVVVVVVVVVqqq", 0},
        {"two quiet buffers are no pause", "VVVVVVVVVVVVVVVVVVqqVVqqV", 0},
        {"each pause cuts once", "VVVVVVVVVVVVVVVVVVqqqqqqVVVVVVVVVqqq", 2},
        {"nothing before the first audio after a cut", "VVVVVVVVVVVVVVVVVVqqqqqqqqqqqq", 1},
    };
    for (const Case& c : cases) {
        auto client = makeClient();
        open(*client);
        for (QChar level : c.levels)
            feed(*client, level == u'V' ? kVoice : level == u'q' ? kQuiet : 0.008f);
        EXPECT_EQ(client->commitsSent(), c.commits) << c.name;
    }
}

TEST_F(StreamingSlicingTest, ARoomLevelCutWaitsForVoiceAndHoldsThePause) {
    auto client = makeClient();
    open(*client);
    feed(*client, kVoice, 8);
    feed(*client, 0.008f, 21);  // the room's background, measured
    feed(*client, kVoice, 10);
    feed(*client, 0.008f, 5);  // a lull at the room's level: the cut is pending
    EXPECT_EQ(client->commitsSent(), 0);
    feed(*client, 0.008f, 2);  // held back
    feed(*client, kVoice);     // the cut, then the held pause, then the voice
    EXPECT_EQ(client->commitsSent(), 1);
    ASSERT_TRUE(waitForServer([&] { return socket(false) && socket(false)->frames.size() == 48; }));
    QStringList expected = QStringList(44, QStringLiteral("A")) << QStringLiteral("C");
    expected << QStringList(3, QStringLiteral("A"));
    EXPECT_EQ(kinds(socket(false)->frames), expected);
}

TEST_F(StreamingSlicingTest, TheSeamJudgeIsAskedAboutDoubtfulSeamsOnly) {
    realtime.scriptSlices({says("I went to the."), says("Store and bought milk."),
                           says("To the shop."), says("Hello Mr."), says("Smith is here."),
                           says("We met."), says("john at noon.")});
    auto client = makeClient();
    QList<QPair<QString, QString>> asked;
    client->setSeamJudge(
        [&asked](QString before, QString after) -> QCoro::Task<std::optional<bool>> {
            asked.append({before, after});
            co_return after == u"Store and bought milk.";
        });
    open(*client);
    for (int i = 0; i < 7; ++i)
        speakSlice(*client, i == 0 ? 18 : 10);
    ASSERT_TRUE(waitForServer([&] { return realtime.commitsAnswered() == 7; }));
    // Not asked: a linking word, an abbreviation, a lower-case opening.
    ASSERT_TRUE(TestSupport::spinUntil([&] { return asked.size() == 3; }));
    EXPECT_EQ(asked[0], qMakePair(QStringLiteral("I went to the."),
                                  QStringLiteral("Store and bought milk.")));
    EXPECT_EQ(asked[1].second, QStringLiteral("Hello Mr."));
    EXPECT_EQ(asked[2].second, QStringLiteral("We met."));
    EXPECT_TRUE(asked[2].first.endsWith(QStringLiteral("Hello Mr. Smith is here.")));
    ASSERT_TRUE(TestSupport::spinUntil(
        [&] { return TestSupport::await(client->stitchedText()).endsWith(u"noon."); }));
    EXPECT_EQ(TestSupport::await(client->stitchedText()).toStdString(),
              QStringLiteral("I went to the store and bought milk to the shop. Hello Mr. "
                             "Smith is here. We met john at noon.")
                  .toStdString());
}

TEST_F(StreamingSlicingTest, TheSeamReaderAuditsEveryRequest) {
    struct Case {
        FakeBackend::Reply reply;
        std::optional<bool> verdict;
        int status;
        QString outcome;
    };
    const QList<Case> cases{
        {FakeBackend::json(200, {{"continues", true}}), true, 200, "same sentence"},
        {FakeBackend::json(200, {{"continues", false}}), false, 200, "new sentence"},
        {FakeBackend::json(200, {{"continues", "yes"}}), std::nullopt, 200, "no verdict"},
        {FakeBackend::json(500, {}), std::nullopt, 500, "no verdict"},
        {{200, "{}", {}, 0ms, true}, std::nullopt, -1, "network: "},
    };
    for (const Case& c : cases) {
        backend.script(QString::fromLatin1(SeamReader::kFunction), c.reply);
        EXPECT_EQ(TestSupport::await(SeamReader::judge(requester, QStringLiteral("token"),
                                                       QStringLiteral("before"),
                                                       QStringLiteral("After."))),
                  c.verdict);
        const auto& entry = auditLog.entries().front();
        EXPECT_EQ(entry.type, AuditLog::CallType::seams);
        EXPECT_EQ(entry.statusCode, c.status) << c.outcome.toStdString();
        EXPECT_TRUE(entry.outcome.startsWith(c.outcome)) << entry.outcome.toStdString();
        EXPECT_EQ(entry.endpointPath, QStringLiteral("/functions/v1/judge-seam"));
    }
    const QJsonObject body = backend.requests().back().json();
    EXPECT_EQ(body.value("before").toString(), QStringLiteral("before"));
    EXPECT_EQ(body.value("after").toString(), QStringLiteral("After."));
    const auto entries = auditLog.entries().size();
    EXPECT_EQ(TestSupport::await(SeamReader::judge(requester, std::nullopt, "a.", "B")),
              std::nullopt);
    EXPECT_EQ(auditLog.entries().size(), entries);
}
