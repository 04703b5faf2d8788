#include <gtest/gtest.h>

#include "StreamingFixture.h"
#include "Transcription/RealtimeEvent.h"

using Outcome = StreamingOutcome;
using namespace std::chrono_literals;

namespace {

QStringList kinds(const QStringList& frames) {
    QStringList result;
    for (const QString& frame : frames)
        result.append(frame.contains(u"append")   ? QStringLiteral("A")
                      : frame.contains(u"commit") ? QStringLiteral("C")
                                                  : QStringLiteral("X"));
    return result;
}

}  // namespace

class StreamingClientTest : public StreamingFixture {};

TEST_F(StreamingClientTest, FramesOnTheWireAndTheSocketEntries) {
    auto client = makeClient();
    open(*client);
    speakSlice(*client);
    feed(*client, kVoice, 10);
    client->markReleased();
    feed(*client, kQuiet, 2);
    realtime.scriptWhole(FakeRealtimeServer::Reply{QStringLiteral("whole text"), {}, {}, false});
    const Outcome outcome = run(client->finishTake(std::nullopt));
    ASSERT_EQ(outcome.kind, Outcome::Kind::transcript) << outcome.text.toStdString();
    EXPECT_EQ(outcome.text, QStringLiteral("slice 1 slice 2"));

    ASSERT_TRUE(waitForServer([&] { return socket(false) && socket(false)->closedByClient; }));
    const auto* slice = socket(false);
    const auto* whole = socket(true);
    ASSERT_TRUE(whole);
    EXPECT_EQ(slice->authorization, "Bearer cred-1");
    // 21 buffers, a commit at the pause; 12 more, the final commit.
    QStringList expected = QStringList(21, QStringLiteral("A")) << QStringLiteral("C");
    expected << QStringList(12, QStringLiteral("A")) << QStringLiteral("C");
    EXPECT_EQ(kinds(slice->frames), expected);
    // Every append of 100 ms at 48 kHz is 2,400 PCM16 samples at 24 kHz, byte for byte.
    const QString first = slice->frames.front();
    ASSERT_TRUE(
        first.startsWith(QStringLiteral(R"({"type":"input_audio_buffer.append","audio":")")));
    const QByteArray pcm = QByteArray::fromBase64(first.mid(44, first.size() - 46).toLatin1());
    EXPECT_NEAR(pcm.size(), 4800, 64);
    EXPECT_EQ(slice->frames[21], RealtimeFrames::commit());
    // The whole-take socket gets every append and one commit.
    EXPECT_EQ(kinds(whole->frames), QStringList(33, QStringLiteral("A")) << QStringLiteral("C"));
    EXPECT_EQ(slice->closeCode, 1001);

    const auto sockets = entriesOf(AuditLog::CallType::streamSocket);
    ASSERT_EQ(sockets.size(), 2);
    QStringList outcomes{sockets[0].outcome, sockets[1].outcome};
    outcomes.sort();
    EXPECT_EQ(outcomes, (QStringList{"session opened", "session opened (whole take)"}));
    EXPECT_EQ(sockets[0].statusCode, 101);
    const auto takes = entriesOf(AuditLog::CallType::transcribe);
    ASSERT_EQ(takes.size(), 1);
    EXPECT_EQ(takes[0].outcome, QStringLiteral("ok (15 chars, 2 slices)"));
    EXPECT_TRUE(takes[0].sliceDetail->endsWith(QStringLiteral("| whole text")));
    EXPECT_TRUE(takes[0].sliceDetail->contains(QStringLiteral(" p300 | slice 2")));
}

TEST_F(StreamingClientTest, PreRollDuringTheMintArrivesFirstAndInOrder) {
    backend.script(QStringLiteral("realtime-token"),
                   {200, R"({"value":"minted"})", {}, 300ms, false});
    auto client = makeClient();
    auto starting = client->startSession(std::nullopt, QStringLiteral("token"), std::nullopt);
    // Ten distinct levels captured while the credential is minted.
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(client->enqueue(buffer(0.02f + 0.01f * float(i)), false, false));
        client->drainIngress();
    }
    TestSupport::await(std::move(starting));
    feed(*client, kVoice);
    ASSERT_TRUE(waitForServer([&] { return socket(false) && socket(false)->frames.size() == 11; }));
    EXPECT_EQ(socket(false)->authorization, "Bearer minted");
    qint64 previous = -1;
    for (int i = 0; i < 10; ++i) {
        const QString frame = socket(false)->frames[i];
        const QByteArray pcm = QByteArray::fromBase64(frame.mid(44, frame.size() - 46).toLatin1());
        const auto* samples = reinterpret_cast<const qint16*>(pcm.constData());
        const qint64 level = samples[pcm.size() / 4];
        EXPECT_GT(level, previous) << "buffer " << i;
        previous = level;
    }
    ASSERT_EQ(backend.requests().size(), 1);
    EXPECT_EQ(backend.requests()[0].json().value("language").toString(), QStringLiteral("en"));
    EXPECT_FALSE(backend.requests()[0].json().contains("prompt"));
}

TEST_F(StreamingClientTest, AHandshakeLongerThanThePreRollFallsBack) {
    realtime.setHandshakeDelay(1500ms);
    auto client = makeClient();
    open(*client, QStringLiteral("cred-1"), false);
    // 4 s of audio fit while the socket's handshake runs; the 41st buffer does not.
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(client->enqueue(buffer(kVoice), false, false));
        client->drainIngress();
    }
    EXPECT_FALSE(client->failed());
    ASSERT_TRUE(client->enqueue(buffer(kVoice), false, false));
    client->drainIngress();
    EXPECT_EQ(client->failed(), QStringLiteral("pre-roll overflow"));
    EXPECT_EQ(run(client->finishTake(std::nullopt)),
              Outcome::unavailable(QStringLiteral("pre-roll overflow")));
}

TEST_F(StreamingClientTest, ARefusedHandshakeIsAuditedAsTheFailureItIs) {
    realtime.refuseHandshakes(401);
    auto client = makeClient();
    open(*client, QStringLiteral("expired"), false);
    feed(*client, kVoice, 3);
    ASSERT_TRUE(TestSupport::spinUntil([&] { return client->failed().has_value(); }));
    EXPECT_TRUE(client->failed()->startsWith(QStringLiteral("recv: ")));
    ASSERT_TRUE(TestSupport::spinUntil(
        [&] { return entriesOf(AuditLog::CallType::streamSocket).size() == 2; }));
    for (const auto& entry : entriesOf(AuditLog::CallType::streamSocket)) {
        EXPECT_EQ(entry.statusCode, 401);
        EXPECT_EQ(entry.outcome, QStringLiteral("http 401"));
    }
    EXPECT_EQ(run(client->finishTake(std::nullopt)).kind, Outcome::Kind::unavailable);
}

TEST_F(StreamingClientTest, NoCredentialKeepsAnEarlierReason) {
    backend.script(QStringLiteral("realtime-token"), {500, "{}", {}, 50ms, false});
    auto client = makeClient();
    auto starting = client->startSession(std::nullopt, QStringLiteral("token"), std::nullopt);
    client->failStream(QStringLiteral("overrun"));
    TestSupport::await(std::move(starting));
    EXPECT_EQ(client->failed(), QStringLiteral("overrun"));
    auto other = makeClient();
    TestSupport::await(other->startSession(std::nullopt, QStringLiteral("token"), std::nullopt));
    EXPECT_EQ(other->failed(), QStringLiteral("token"));
    EXPECT_TRUE(realtime.sockets().isEmpty());
}

TEST_F(StreamingClientTest, TheIngressIsBoundedAndClosedByTeardown) {
    auto client = makeClient();
    for (int i = 0; i < 32; ++i)
        EXPECT_TRUE(client->enqueue(buffer(kVoice), false));
    EXPECT_FALSE(client->enqueue(buffer(kVoice), false));
    client->drainIngress();
    EXPECT_TRUE(client->enqueue(buffer(kVoice), false));
    client->teardown();
    client->teardown();
    EXPECT_FALSE(client->enqueue(buffer(kVoice), false));
}

TEST_F(StreamingClientTest, ACaptureFormatChangeRebuildsTheResampler) {
    auto client = makeClient();
    open(*client);
    client->enqueue(buffer(kVoice), false, false);
    client->enqueue(buffer(kVoice), false, false);
    client->enqueue(buffer(kVoice, 1600, 16000), false, false);
    client->drainIngress();
    EXPECT_EQ(client->resamplersBuilt(), 2);
}
