#include "DictationEndToEnd.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <algorithm>

#include "Platform/UserDefaults.h"
#include "Storage/PendingErasure.h"
#include "harness/TestSupport.h"
#include "harness/desktop/SignedInSession.h"

using TestSupport::spinUntil;

FakeBackend::Reply transcript(const QString& text, std::chrono::milliseconds delay) {
    FakeBackend::Reply reply = FakeBackend::json(200, {{QStringLiteral("text"), text}});
    reply.delay = delay;
    return reply;
}

QJsonArray storeFile(const QString& name) {
    QFile file(appDataDirectory() + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).array();
}

qsizetype storeCount(const QString& name, const QString& key, const QString& value) {
    const QJsonArray entries = storeFile(name);
    return std::count_if(entries.begin(), entries.end(), [&](const QJsonValue& entry) {
        return entry.toObject().value(key).toString() == value;
    });
}

bool storeHolds(const QString& name, const QString& key, const QString& value) {
    return storeCount(name, key, value) > 0;
}

qsizetype typedTakes() {
    return storeCount(QStringLiteral("audit-log.json"), QStringLiteral("type"),
                      QStringLiteral("dictation"));
}

QStringList pendingTranscripts() {
    return QDir(appDataDirectory() + QStringLiteral("/transcript-wal"))
        .entryList({QStringLiteral("*.json")}, QDir::Files);
}

void DictationEndToEnd::SetUp() {
    prepareDesktop();
    ASSERT_TRUE(seedSignedInSession(kAccessToken));
    acknowledgeWelcome();
}

void DictationEndToEnd::prepareDesktop() {
    ASSERT_TRUE(keyboard.isOpen());
    ASSERT_FALSE(speech.isEmpty());
    // The cues would play into the null sink the take records.
    UserDefaults::standard().set(QStringLiteral("playSounds"), false);
}

void DictationEndToEnd::acknowledgeWelcome() {
    UserDefaults::standard().set(QStringLiteral("voxmire.welcomeAcknowledged"), true);
}

// The build's backend address is empty here: the address in the environment is the
// build's backend, and without it the build has none.
QProcessEnvironment DictationEndToEnd::appEnvironment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("VOXMIRE_BACKEND_URL"));
    if (withBackend) {
        environment.insert(QStringLiteral("VOXMIRE_BACKEND_URL"), backend.baseUrl().toString());
        environment.insert(QStringLiteral("VOXMIRE_BACKEND_ANON_KEY"), QStringLiteral("anon"));
    }
    environment.insert(QStringLiteral("VOXMIRE_REALTIME_URL"), realtimeUrl.toString());
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    return environment;
}

std::unique_ptr<RunningApp> DictationEndToEnd::startApp() {
    auto app = std::make_unique<RunningApp>(appEnvironment());
    EXPECT_TRUE(app->logged(QStringLiteral("hotkey tap installed and enabled")))
        << app->log().toStdString();
    return app;
}

void DictationEndToEnd::dictate(RunningApp& app, const QString& wav) {
    startTake(app);
    speakAndRelease(wav);
}

void DictationEndToEnd::startTake(RunningApp& app) {
    const auto capturing = [&app] {
        return app.log().count(QStringLiteral("[capture] PulseAudio running")) +
               app.log().count(QStringLiteral("re-press during the previous take's tail drain"));
    };
    const qsizetype before = capturing();
    keyboard.press(XTestKeyboard::altR);
    ASSERT_TRUE(spinUntil([&] { return capturing() > before; }, kTimeout))
        << app.log().toStdString();
}

void DictationEndToEnd::speak(const QString& wav) {
    auto player = Speech::playIntoNullSink(wav);
    ASSERT_TRUE(spinUntil([&] { return player->state() == QProcess::NotRunning; }, kTimeout));
}

void DictationEndToEnd::speakAndRelease(const QString& wav) {
    speak(wav);
    keyboard.release(XTestKeyboard::altR);
}

qsizetype DictationEndToEnd::transcriptionRequests() const {
    const auto& requests = backend.requests();
    return std::count_if(requests.begin(), requests.end(), [](const FakeBackend::Request& r) {
        return r.method == "POST" && r.path.endsWith(QStringLiteral("/transcribe-audio"));
    });
}
