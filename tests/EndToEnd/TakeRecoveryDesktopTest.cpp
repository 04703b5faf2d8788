// Nothing of a take is lost when it cannot be typed: text for a window that lost the focus
// is kept as a recovered dictation, a take the backend cannot read keeps its audio, and a
// killed application finds each of its takes again at the next start.

#include <gtest/gtest.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QtEndian>
#include <algorithm>
#include <optional>

#include "DictationEndToEnd.h"
#include "Platform/UserDefaults.h"
#include "Storage/CaptureFiles.h"
#include "Storage/PendingErasure.h"
#include "harness/TestSupport.h"
#include "harness/desktop/RunningApp.h"
#include "harness/desktop/Speech.h"
#include "harness/desktop/TestEditor.h"

using TestSupport::spinUntil;
using namespace std::chrono_literals;

namespace {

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
    // The compressed copy a take uploads (.m4a) as well as the recordings.
    const QFileInfoList files =
        QDir(CaptureFiles::captureFolder()).entryInfoList(QDir::Files, QDir::Time);
    for (const QFileInfo& info : files) {
        QFile file(info.filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60),
                                     QFileDevice::FileModificationTime));
    }
}

// A read-only file system over a folder for as long as it lives; it can be made writable
// while it stands, as a user would mend the folder.
class ReadOnlyMount {
public:
    explicit ReadOnlyMount(QString folder) : folder_(std::move(folder)) {
        QDir().mkpath(folder_);
        mounted_ = QProcess::execute(QStringLiteral("mount"),
                                     {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                      QStringLiteral("-o"), QStringLiteral("ro,mode=0700,size=8m"),
                                      QStringLiteral("tmpfs"), folder_}) == 0;
    }
    ~ReadOnlyMount() {
        if (mounted_)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), folder_});
    }
    bool mounted() const { return mounted_; }
    bool makeWritable() {
        return QProcess::execute(QStringLiteral("mount"),
                                 {QStringLiteral("-o"), QStringLiteral("remount,rw"), folder_}) ==
               0;
    }

private:
    QString folder_;
    bool mounted_ = false;
};

class TakeRecovery : public DictationEndToEnd {
protected:
    void expectKeptWhenAnotherWindowTakesTheFocus(const QString& secondAppId);
};

// A window of `secondAppId` takes the focus between the release and the typing.
void TakeRecovery::expectKeptWhenAnotherWindowTakesTheFocus(const QString& secondAppId) {
    backend.script(QStringLiteral("transcribe-audio"),
                   transcript(QStringLiteral("Meant for the first window."), 3s));
    TestEditor editor({QStringLiteral("--app-id"), QStringLiteral("org.example.first")});
    ASSERT_TRUE(editor.isReady());
    auto app = startApp();

    dictate(*app);
    TestEditor other({QStringLiteral("--app-id"), secondAppId});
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

TEST_F(TakeRecovery, TextForAWindowThatLostTheFocusIsKeptAsARecoveredDictation) {
    expectKeptWhenAnotherWindowTakesTheFocus(QStringLiteral("org.example.second"));
}

TEST_F(TakeRecovery, TextForAWindowWhoseApplicationOpenedAnotherIsKeptAsWell) {
    expectKeptWhenAnotherWindowTakesTheFocus(QStringLiteral("org.example.first"));
}

// The process of the active window, as the window manager tells it.
qint64 activeWindowProcess() {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("getactivewindow"), QStringLiteral("getwindowpid")});
    xdotool.waitForFinished();
    return xdotool.readAllStandardOutput().trimmed().toLongLong();
}

// The first take of a first launch, while the welcome window has the focus: nothing is
// typed into it, and the dictation is kept with the recovered ones, not counted as typed;
// with the accessibility bus off (as on a desktop where no screen reader ran yet) and on.
class WelcomeWindowTake : public TakeRecovery, public ::testing::WithParamInterface<bool> {};

TEST_P(WelcomeWindowTake, IsKept) {
    UserDefaults::standard().remove(QStringLiteral("voxmire.welcomeAcknowledged"));
    if (GetParam())
        enableAccessibilityBus();
    else
        disableAccessibilityBus();
    backend.script(QStringLiteral("transcribe-audio"),
                   transcript(QStringLiteral("My very first words.")));
    auto app = startApp();
    ASSERT_TRUE(spinUntil([&] { return activeWindowProcess() == app->pid(); }, kTimeout))
        << app->log().toStdString();

    dictate(*app);

    EXPECT_TRUE(spinUntil(
        [] { return storeHolds(QStringLiteral("recovery.json"), "text", "My very first words."); },
        kTimeout))
        << app->log().toStdString();
    EXPECT_TRUE(app->log().contains(QStringLiteral("a Voxmire window had the focus")));
    EXPECT_FALSE(app->log().contains(QStringLiteral("inject complete")));
}

INSTANTIATE_TEST_SUITE_P(AccessibilityBus, WelcomeWindowTake, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "On" : "Off";
                         });

// The folder cannot be written from the launch on: the user is told once, where it is; a take
// whose window lost the focus is not called saved, and reaches the recovered dictations once
// the folder can be written again.
TEST_F(TakeRecovery, AReadOnlyDataFolderIsToldOnceAndADivertedTakeIsWrittenOutLater) {
    ReadOnlyMount readOnly(appDataDirectory());
    if (!readOnly.mounted())
        GTEST_SKIP() << "mounting a file system needs root";
    const QString told =
        QStringLiteral("Voxmire can't write to its data folder (%1).").arg(appDataDirectory());
    backend.script(QStringLiteral("transcribe-audio"),
                   transcript(QStringLiteral("Held until the folder mends."), 3s));
    TestEditor editor({QStringLiteral("--app-id"), QStringLiteral("org.example.first")});
    ASSERT_TRUE(editor.isReady());
    auto app = startApp();
    ASSERT_TRUE(app->logged(told));

    dictate(*app);
    TestEditor other({QStringLiteral("--app-id"), QStringLiteral("org.example.second")});
    ASSERT_TRUE(other.isReady());
    ASSERT_TRUE(
        app->logged(QStringLiteral("Focus moved — Voxmire can't write to its data folder, "
                                   "so this dictation is kept only until you quit.")));
    EXPECT_FALSE(app->log().contains(QStringLiteral("your dictation is saved")));

    ASSERT_TRUE(readOnly.makeWritable());
    EXPECT_TRUE(spinUntil(
        [] {
            return storeHolds(QStringLiteral("recovery.json"), "text",
                              "Held until the folder mends.");
        },
        kTimeout))
        << app->log().toStdString();
    EXPECT_EQ(app->log().count(told), 1) << app->log().toStdString();
    EXPECT_EQ(editor.text(), QString());
    EXPECT_EQ(other.text(), QString());
}

TEST_F(TakeRecovery, ATakeTheBackendCannotReadKeepsItsAudioForARetry) {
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

double seconds(const QString& wav) {
    const auto read = Speech::readWav(wav);
    return read && read->sampleRate > 0 ? double(read->samples.size()) / read->sampleRate : 0;
}

// A logout ends the application while the key is held over speech: every second captured
// until then is in the capture file, whose header says so, and the next start adopts it.
TEST_F(TakeRecovery, TerminatedWhileHeldKeepsEveryCapturedSecondForRecovery) {
    TestEditor editor({});
    ASSERT_TRUE(editor.isReady());
    auto app = startApp();
    startTake(*app);
    speak(speech);
    speak(speech);

    app->terminate();
    EXPECT_EQ(app->exitCode(), 0) << app->log().toStdString();
    keyboard.release(XTestKeyboard::altR);
    const QRegularExpression keptLine(QStringLiteral("quitting while recording — ([0-9.]+) s"));
    const QRegularExpressionMatch kept = keptLine.match(app->log());
    ASSERT_TRUE(kept.hasMatch()) << app->log().toStdString();
    const QString capture = newestCapture();
    ASSERT_TRUE(isWholeWav(capture));
    // Everything the capture published is in the file, and that covers at least the whole
    // second sentence spoken while the key was held (the first buffers of an idle sink can
    // come late).
    EXPECT_NEAR(seconds(capture), kept.captured(1).toDouble(), 0.1);
    EXPECT_GE(seconds(capture), 1.5 * seconds(speech));
    ageCaptures();
    auto restarted = startApp();

    ASSERT_TRUE(restarted->logged(QStringLiteral("[audio-recovery] adopted 1 orphaned capture")));
    EXPECT_EQ(storeFile(QStringLiteral("audio-recovery-index.json")).size(), 1);
    EXPECT_EQ(editor.text(), QString());
}

// One kill, three takes at three stages: the first waits for the backend, the second's
// transcript waits for its turn, the third is being recorded. Each comes back exactly once:
// the first and third as saved audio, the second as a recovered dictation whose audio is
// kept like a delivered take's. Every WAV left says how much audio it holds.
TEST_F(TakeRecovery, AKilledApplicationRecoversEachTakeOnceWithItsAudio) {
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
    speak(speech);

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
