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
#include <QtEndian>

#include "Platform/UserDefaults.h"
#include "RunningApp.h"
#include "SignedInSession.h"
#include "Storage/CaptureFiles.h"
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

// The sizes a WAV file's canonical 44-byte header states, and the file's length.
struct WavSizes {
    qint64 riffBytes = 0;
    qint64 dataBytes = 0;
    qint64 fileBytes = 0;
};

std::optional<WavSizes> wavSizes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray header = file.read(44);
    if (header.size() != 44 || !header.startsWith("RIFF") || header.mid(8, 4) != "WAVE" ||
        header.mid(36, 4) != "data")
        return std::nullopt;
    return WavSizes{qFromLittleEndian<quint32>(header.constData() + 4),
                    qFromLittleEndian<quint32>(header.constData() + 40), file.size()};
}

// A WAV whose header counts all of its audio, and some audio at that.
bool isWholeWav(const QString& path) {
    const auto sizes = wavSizes(path);
    return sizes && sizes->dataBytes > 0 && sizes->dataBytes == sizes->fileBytes - 44 &&
           sizes->riffBytes == sizes->fileBytes - 8;
}

QFileInfoList captures() {
    return QDir(CaptureFiles::captureFolder())
        .entryInfoList({QStringLiteral("*.wav")}, QDir::Files, QDir::Time);
}

QString newestCapture() {
    const QFileInfoList files = captures();
    return files.isEmpty() ? QString() : files.first().filePath();
}

// Dates every capture file a minute back, as a restart some time after a crash finds them.
void ageCaptures() {
    for (const QFileInfo& info : captures()) {
        QFile file(info.filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60),
                                     QFileDevice::FileModificationTime));
    }
}

class DictationEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(keyboard.isOpen());
        ASSERT_FALSE(speech.isEmpty());
        ASSERT_TRUE(seedSignedInSession(kAccessToken));
        // The cues would play into the null sink the take records.
        UserDefaults::standard().set(QStringLiteral("playSounds"), false);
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

    // Holds Right Alt while the speech plays, then lets go.
    void dictate(RunningApp& app) {
        startTake(app);
        speakAndRelease();
    }

    // Presses Right Alt and waits until the capture runs: a new engine, or the previous
    // take's one taken over.
    void startTake(RunningApp& app) {
        const auto capturing = [&app] {
            return app.log().count(QStringLiteral("[capture] PulseAudio running")) +
                   app.log().count(
                       QStringLiteral("re-press during the previous take's tail drain"));
        };
        const qsizetype before = capturing();
        keyboard.press(XTestKeyboard::altR);
        ASSERT_TRUE(spinUntil([&] { return capturing() > before; }, kTimeout))
            << app.log().toStdString();
    }

    void speak() {
        auto player = Speech::playIntoNullSink(speech);
        ASSERT_TRUE(spinUntil([&] { return player->state() == QProcess::NotRunning; }, kTimeout));
    }

    void speakAndRelease() {
        speak();
        keyboard.release(XTestKeyboard::altR);
    }

    qsizetype transcriptionRequests() const {
        const auto& requests = backend.requests();
        return std::count_if(requests.begin(), requests.end(), [](const FakeBackend::Request& r) {
            return r.method == "POST" && r.path.endsWith(QStringLiteral("/transcribe-audio"));
        });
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

// Our paste of the first take lets go of the held key, types Ctrl+V and presses the key
// again: none of that is the user's, so the second take stays one take.
TEST_F(DictationEndToEnd, AKeyHeldAcrossThePreviousTakesPasteStaysOneTake) {
    backend.scriptInTurn(QStringLiteral("transcribe-audio"),
                         {transcript(QStringLiteral("First take."), 2s),
                          transcript(QStringLiteral("Second take."))});
    TestEditor editor({});
    ASSERT_TRUE(editor.isReady());
    auto app = startApp();

    dictate(*app);
    startTake(*app);
    // Whether the first text lands while the application records is up to the clipboard;
    // what matters here is that its keys were typed while the key was held.
    ASSERT_TRUE(spinUntil(
        [&] {
            return app->log().contains(QStringLiteral("[inject-paste] Ctrl+V keystroke posted"));
        },
        kTimeout))
        << app->log().toStdString();
    speakAndRelease();

    EXPECT_TRUE(
        spinUntil([&] { return editor.text().endsWith(QStringLiteral("Second take.")); }, kTimeout))
        << app->log().toStdString();
    EXPECT_EQ(transcriptionRequests(), 2) << app->log().toStdString();
    EXPECT_EQ(app->log().count(QStringLiteral("[hotkey] keydown fired")), 2);
    EXPECT_EQ(app->log().count(QStringLiteral("[hotkey] keyup fired")), 2);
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

// One kill, three takes at three stages: the first waits for the backend, the second's
// transcript waits for its turn, the third is being recorded. Each comes back exactly once:
// the first and third as saved audio, the second as a recovered dictation whose audio is
// kept like a delivered take's. Every WAV left says how much audio it holds.
TEST_F(DictationEndToEnd, AKilledApplicationRecoversEachTakeOnceWithItsAudio) {
    UserDefaults::standard().set(QStringLiteral("keepTakeAudio"), true);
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
    startTake(*app);
    speak();

    app->kill();
    keyboard.release(XTestKeyboard::altR);
    const auto recording = wavSizes(newestCapture());
    ASSERT_TRUE(recording);
    EXPECT_GT(recording->dataBytes, 0) << "the header of the capture being recorded";
    // The restart comes well after the captures' last writes.
    ageCaptures();
    auto restarted = startApp();

    ASSERT_TRUE(spinUntil(
        [&] { return restarted->log().contains(QStringLiteral("[audio-recovery] adopted")); },
        kTimeout))
        << restarted->log().toStdString();
    const QJsonArray dictations = storeFile(QStringLiteral("recovery.json"));
    ASSERT_EQ(dictations.size(), 1) << restarted->log().toStdString();
    EXPECT_EQ(dictations[0].toObject().value(QStringLiteral("text")).toString(),
              QStringLiteral("Waiting for its turn."));
    const QJsonArray saved = storeFile(QStringLiteral("audio-recovery-index.json"));
    EXPECT_EQ(saved.size(), 2) << restarted->log().toStdString();
    QStringList wavs;
    for (const QJsonValue& entry : saved)
        wavs << appDataDirectory() + QStringLiteral("/audio-recovery/") +
                    entry.toObject().value(QStringLiteral("audioFilename")).toString();
    const QStringList kept =
        QDir(appDataDirectory() + QStringLiteral("/take-audio")).entryList(QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    wavs << appDataDirectory() + QStringLiteral("/take-audio/") + kept.first();
    // A long take's audio is kept compressed; every WAV says how much audio it holds.
    for (const QString& path : wavs)
        EXPECT_TRUE(path.endsWith(QStringLiteral(".m4a")) || isWholeWav(path))
            << path.toStdString();
    EXPECT_TRUE(std::any_of(wavs.begin(), wavs.end(), isWholeWav)) << "the take being recorded";
    EXPECT_TRUE(spinUntil([] { return pendingTranscripts().isEmpty(); }, kTimeout));
    EXPECT_TRUE(QDir(CaptureFiles::captureFolder()).isEmpty(QDir::Files));
    EXPECT_EQ(editor.text(), QString());
}

}  // namespace
