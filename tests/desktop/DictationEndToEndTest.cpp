// The whole road of a take in the test desktop: the real application, signed in against
// the fake backend, records Right Alt held over speech played into the null sink and types
// the backend's transcript into the test editor.

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include "Account/AuthServiceClient.h"
#include "Account/AuthServiceSession.h"
#include "Account/KeychainAuthStorage.h"
#include "Platform/UserDefaults.h"
#include "RunningApp.h"
#include "Storage/PendingErasure.h"
#include "support/FakeBackend.h"
#include "support/Speech.h"
#include "support/TestEditor.h"
#include "support/TestSupport.h"
#include "support/XTestKeyboard.h"

using TestSupport::spinUntil;
using namespace std::chrono_literals;

namespace {

constexpr auto kTimeout = RunningApp::kTimeout;
const QString kAccessToken = QStringLiteral("e2e-access-token");

FakeBackend::Reply transcript(const QString& text, std::chrono::milliseconds delay = 0ms) {
    FakeBackend::Reply reply = FakeBackend::json(200, {{QStringLiteral("text"), text}});
    reply.delay = delay;
    return reply;
}

// A JSON array file of the data folder; empty when it is missing.
QJsonArray storeFile(const QString& name) {
    QFile file(appDataDirectory() + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).array();
}

bool storeHolds(const QString& name, const QString& key, const QString& value) {
    const QJsonArray entries = storeFile(name);
    return std::any_of(entries.begin(), entries.end(), [&](const QJsonValue& entry) {
        return entry.toObject().value(key).toString() == value;
    });
}

QStringList pendingTranscripts() {
    return QDir(appDataDirectory() + QStringLiteral("/transcript-wal"))
        .entryList({QStringLiteral("*.json")}, QDir::Files);
}

class DictationEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(keyboard.isOpen());
        ASSERT_FALSE(speech.isEmpty());
        seedSession();
        // The cues would play into the null sink the take records.
        UserDefaults::standard().set(QStringLiteral("playSounds"), false);
    }

    // A signed-in user: a session valid for an hour in the desktop's keyring, as a sign-in
    // leaves it.
    void seedSession() {
        AuthServiceSession session;
        session.accessToken = kAccessToken;
        session.refreshToken = QStringLiteral("e2e-refresh-token");
        session.expiresAt = QDateTime::currentSecsSinceEpoch() + 3600;
        session.userId = QUuid::createUuid();
        session.email = QStringLiteral("e2e@example.com");
        const auto stored = TestSupport::await(KeychainAuthStorage::shared().store(
            AuthServiceClient::storageKey, session.toStoredBytes()));
        ASSERT_TRUE(stored.ok());
    }

    QProcessEnvironment appEnvironment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VOXMIRE_BACKEND_URL"), backend.baseUrl().toString());
        environment.insert(QStringLiteral("VOXMIRE_BACKEND_ANON_KEY"), QStringLiteral("anon"));
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        return environment;
    }

    std::unique_ptr<RunningApp> startApp() {
        auto app = std::make_unique<RunningApp>(appEnvironment());
        EXPECT_TRUE(app->logged(QStringLiteral("hotkey tap installed and enabled")))
            << app->log().toStdString();
        return app;
    }

    // Holds Right Alt while the speech plays, then lets go. The speech starts once the
    // capture runs: a new engine, or the previous take's one taken over.
    void dictate(RunningApp& app) {
        const auto capturing = [&app] {
            return app.log().count(QStringLiteral("[capture] PulseAudio running")) +
                   app.log().count(
                       QStringLiteral("re-press during the previous take's tail drain"));
        };
        const qsizetype before = capturing();
        keyboard.press(XTestKeyboard::altR);
        ASSERT_TRUE(spinUntil([&] { return capturing() > before; }, kTimeout))
            << app.log().toStdString();
        auto player = Speech::playIntoNullSink(speech);
        ASSERT_TRUE(spinUntil([&] { return player->state() == QProcess::NotRunning; }, kTimeout));
        keyboard.release(XTestKeyboard::altR);
    }

    Speech::SoundLock soundLock;
    const QString speech =
        Speech::makeSpeechWav(QStringLiteral("please write this sentence down"), "e2e");
    XTestKeyboard keyboard;
    FakeBackend backend;
};

TEST_F(DictationEndToEnd, AHeldKeyOverSpeechTypesTheTranscriptAndSettlesIt) {
    backend.script(QStringLiteral("transcribe-audio"),
                   transcript(QStringLiteral("Please write this sentence down.")));
    TestEditor editor({});
    ASSERT_TRUE(editor.isReady());
    auto app = startApp();

    dictate(*app);

    EXPECT_EQ(editor.waitForText(QStringLiteral("Please write this sentence down.")),
              QStringLiteral("Please write this sentence down."))
        << app->log().toStdString();
    const auto sent = std::find_if(
        backend.requests().begin(), backend.requests().end(), [](const FakeBackend::Request& r) {
            return r.method == "POST" && r.path.endsWith(QStringLiteral("/transcribe-audio"));
        });
    ASSERT_NE(sent, backend.requests().end());
    EXPECT_EQ(sent->headers.value("authorization"), "Bearer " + kAccessToken.toUtf8());
    EXPECT_TRUE(
        spinUntil([] { return storeHolds(QStringLiteral("audit-log.json"), "type", "dictation"); },
                  kTimeout));
    EXPECT_TRUE(spinUntil([] { return pendingTranscripts().isEmpty(); }, kTimeout));
}

TEST_F(DictationEndToEnd, TheLivePreviewShowsWordsWhileTheKeyIsHeldAndLeavesADraft) {
    backend.script(QStringLiteral("transcribe-audio"),
                   transcript(QStringLiteral("Please write this sentence down.")));
    TestEditor editor({});
    ASSERT_TRUE(editor.isReady());
    QProcessEnvironment environment = appEnvironment();
    environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                       QStringLiteral("app.voxmire.app.debug=true"));
    RunningApp app(environment);
    ASSERT_TRUE(app.logged(QStringLiteral("hotkey tap installed and enabled")));

    keyboard.press(XTestKeyboard::altR);
    ASSERT_TRUE(app.logged(QStringLiteral("[capture] PulseAudio running")));
    auto player = Speech::playIntoNullSink(speech);
    const QRegularExpression words(QStringLiteral("\\[partial\\] label shows [1-9]\\d* words"));
    const bool shownWhileHeld = spinUntil(
        [&] { return app.log().contains(words) && player->state() == QProcess::NotRunning; },
        kTimeout);
    const QString logAtRelease = app.log();
    keyboard.release(XTestKeyboard::altR);

    EXPECT_TRUE(shownWhileHeld) << logAtRelease.toStdString();
    EXPECT_TRUE(logAtRelease.contains(words)) << logAtRelease.toStdString();
    const QRegularExpression draft(QStringLiteral("\\[perceived\\] .* · draft [1-9]\\d*w"));
    EXPECT_TRUE(spinUntil([&] { return app.log().contains(draft); }, kTimeout))
        << app.log().toStdString();
}

TEST_F(DictationEndToEnd, OverlappingTakesLandInTheOrderOfTheirReleases) {
    // The first reading answers last, yet its text comes first.
    backend.scriptInTurn(QStringLiteral("transcribe-audio"),
                         {transcript(QStringLiteral("First take."), 3s),
                          transcript(QStringLiteral("Second take."))});
    TestEditor editor({});
    ASSERT_TRUE(editor.isReady());
    auto app = startApp();

    dictate(*app);
    dictate(*app);

    const QString text = editor.waitForText(QStringLiteral("First take. Second take."));
    EXPECT_LT(text.indexOf(QStringLiteral("First take.")),
              text.indexOf(QStringLiteral("Second take.")))
        << text.toStdString() << "\n"
        << app->log().toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("First take.")));
    EXPECT_TRUE(
        app->log().contains(QStringLiteral("re-press during the previous take's tail drain")))
        << app->log().toStdString();
}

TEST_F(DictationEndToEnd, TextForAWindowThatLostTheFocusIsKeptAsARecoveredDictation) {
    backend.script(QStringLiteral("transcribe-audio"),
                   transcript(QStringLiteral("Meant for the first window."), 3s));
    TestEditor editor({QStringLiteral("--app-id"), QStringLiteral("org.example.first")});
    ASSERT_TRUE(editor.isReady());
    auto app = startApp();

    dictate(*app);
    TestEditor other({QStringLiteral("--app-id"), QStringLiteral("org.example.second")});
    ASSERT_TRUE(other.isReady());

    EXPECT_TRUE(spinUntil(
        [] {
            return storeHolds(QStringLiteral("recovery.json"), "text",
                              "Meant for the first window.");
        },
        kTimeout))
        << app->log().toStdString();
    EXPECT_EQ(editor.text(), QString());
    EXPECT_EQ(other.text(), QString());
}

TEST_F(DictationEndToEnd, ATakeTheBackendCannotReadKeepsItsAudioForARetry) {
    FakeBackend::Reply down;
    down.dropConnection = true;
    backend.script(QStringLiteral("transcribe-audio"), down);
    TestEditor editor({});
    ASSERT_TRUE(editor.isReady());
    auto app = startApp();

    dictate(*app);

    EXPECT_TRUE(spinUntil(
        [] { return !storeFile(QStringLiteral("audio-recovery-index.json")).isEmpty(); }, kTimeout))
        << app->log().toStdString();
    EXPECT_EQ(editor.text(), QString());
}

TEST_F(DictationEndToEnd, AKilledApplicationRecoversTheTranscriptItHadNotTypedYet) {
    // The first take's reading hangs, so the second one's transcript waits for its turn.
    backend.scriptInTurn(QStringLiteral("transcribe-audio"),
                         {transcript(QStringLiteral("Still being read."), 60s),
                          transcript(QStringLiteral("Waiting for its turn."))});
    TestEditor editor({});
    ASSERT_TRUE(editor.isReady());
    auto app = startApp();
    dictate(*app);
    dictate(*app);
    ASSERT_TRUE(spinUntil([] { return !pendingTranscripts().isEmpty(); }, kTimeout))
        << app->log().toStdString();

    app->kill();
    auto restarted = startApp();

    EXPECT_TRUE(spinUntil(
        [] { return storeHolds(QStringLiteral("recovery.json"), "text", "Waiting for its turn."); },
        kTimeout))
        << restarted->log().toStdString();
    EXPECT_EQ(editor.text(), QString());
}

}  // namespace
