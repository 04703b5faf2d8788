// A take in the X11 test desktop, typed into the test editor: the held key over speech, the
// user's clipboard at a quit, the live preview while the key is held, takes that overlap or
// whose key is held across the previous take's paste, and AltGr after a switch of layout.

#include <gtest/gtest.h>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>

#include "DictationEndToEnd.h"
#include "harness/TestSupport.h"
#include "harness/desktop/ClipboardTool.h"
#include "harness/desktop/Speech.h"
#include "harness/desktop/TestEditor.h"

using TestSupport::spinUntil;
using namespace std::chrono_literals;

namespace {

using X11Dictation = DictationEndToEnd;

// The desktop's keyboard layout switched as a user switches it, and back to US at the end.
class KeyboardLayout {
public:
    explicit KeyboardLayout(const QString& layout) : set_(setLayout(layout)) {}
    ~KeyboardLayout() { setLayout(QStringLiteral("us")); }
    KeyboardLayout(const KeyboardLayout&) = delete;
    KeyboardLayout& operator=(const KeyboardLayout&) = delete;
    bool isSet() const { return set_; }

private:
    static bool setLayout(const QString& layout) {
        return QProcess::execute(QStringLiteral("setxkbmap"),
                                 {QStringLiteral("-layout"), layout}) == 0;
    }
    bool set_;
};

TEST_F(X11Dictation, AHeldKeyOverSpeechTypesTheTranscriptAndSettlesIt) {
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

// The sound server went away and came back: the first take after it is recorded and typed,
// whatever the last permission check while it was away said.
TEST_F(X11Dictation, TheFirstTakeAfterTheSoundServerReturnsIsRecorded) {
    backend.script(QStringLiteral("transcribe-audio"),
                   transcript(QStringLiteral("Please write this sentence down.")));
    TestEditor editor({});
    ASSERT_TRUE(editor.isReady());
    auto app = startApp();
    ASSERT_TRUE(Speech::stopSoundServer());
    const QRegularExpression noMicrophone(QStringLiteral("perms: mic=(?!granted)"));
    const bool noticed = spinUntil([&] { return app->log().contains(noMicrophone); }, kTimeout);
    ASSERT_TRUE(Speech::startSoundServer());
    ASSERT_TRUE(noticed) << app->log().toStdString();

    dictate(*app);

    EXPECT_EQ(editor.waitForText(QStringLiteral("Please write this sentence down.")),
              QStringLiteral("Please write this sentence down."))
        << app->log().toStdString();
    EXPECT_FALSE(app->log().contains(QStringLiteral("Grant microphone access")));
}

TEST_F(X11Dictation, QuittingAfterAPasteLeavesTheUsersClipboardToTheClipboardManager) {
    backend.script(QStringLiteral("transcribe-audio"),
                   transcript(QStringLiteral("Please write this sentence down.")));
    ClipboardTool manager(ClipboardTool::Role::manager);
    ASSERT_TRUE(manager.isReady());
    TestEditor editor({});
    ASSERT_TRUE(editor.isReady());
    ASSERT_TRUE(editor.copy(QStringLiteral("the user's own words")));
    const PasteboardSnapshot users = manager.current();
    auto app = startApp();

    dictate(*app);
    EXPECT_EQ(editor.waitForText(QStringLiteral("Please write this sentence down.")),
              QStringLiteral("Please write this sentence down."));
    ASSERT_TRUE(app->logged(QStringLiteral("(detached) clipboard restored")))
        << app->log().toStdString();
    app->terminate();
    EXPECT_EQ(app->exitCode(), 0);
    EXPECT_EQ(manager.saves(), 1) << app->log().toStdString();
    EXPECT_EQ(manager.current(), users);
}

TEST_F(X11Dictation, TheLivePreviewShowsWordsWhileTheKeyIsHeldAndLeavesADraft) {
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

TEST_F(X11Dictation, OverlappingTakesLandInTheOrderOfTheirReleases) {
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
    // Whether the second press falls inside the first take's tail drain depends on the
    // machine's load; the capture's own desktop test pins the re-press during the drain.
}

// Our paste of the first take lets go of the held key, types Ctrl+V and presses the key
// again: none of that is the user's, so the second take stays one take.
TEST_F(X11Dictation, AKeyHeldAcrossThePreviousTakesPasteStaysOneTake) {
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
    speakAndRelease(speech);

    EXPECT_TRUE(
        spinUntil([&] { return editor.text().endsWith(QStringLiteral("Second take.")); }, kTimeout))
        << app->log().toStdString();
    EXPECT_EQ(transcriptionRequests(), 2) << app->log().toStdString();
    EXPECT_EQ(app->log().count(QStringLiteral("[hotkey] keydown fired")), 2);
    EXPECT_EQ(app->log().count(QStringLiteral("[hotkey] keyup fired")), 2);
}

// Started under a US layout, the user switches to German while the application runs: AltGr
// held for an @ while someone talks nearby types the @ and records nothing, and Ctrl+Alt is
// the key from then on.
TEST_F(X11Dictation, AfterASwitchToAGermanLayoutAnAltGrCharacterStartsNoTake) {
    backend.script(QStringLiteral("transcribe-audio"),
                   transcript(QStringLiteral("Please write this sentence down.")));
    TestEditor editor({});
    ASSERT_TRUE(editor.isReady());
    auto app = startApp();
    KeyboardLayout german(QStringLiteral("de"));
    ASSERT_TRUE(german.isSet());
    ASSERT_TRUE(app->logged(QStringLiteral("dictation key in effect → Ctrl+Alt")))
        << app->log().toStdString();

    keyboard.press(XTestKeyboard::altR);
    keyboard.press(XTestKeyboard::letterQ);
    keyboard.release(XTestKeyboard::letterQ);
    speak(speech);
    keyboard.release(XTestKeyboard::altR);
    EXPECT_EQ(editor.waitForText(QStringLiteral("@")), QStringLiteral("@"));

    const auto captures = [&] {
        return app->log().count(QStringLiteral("[capture] PulseAudio running"));
    };
    const qsizetype capturesBefore = captures();
    keyboard.press(XTestKeyboard::controlL);
    keyboard.press(XTestKeyboard::altL);
    ASSERT_TRUE(spinUntil([&] { return captures() > capturesBefore; }, kTimeout))
        << app->log().toStdString();
    speak(speech);
    keyboard.release(XTestKeyboard::altL);
    keyboard.release(XTestKeyboard::controlL);

    EXPECT_TRUE(spinUntil(
        [&] { return editor.text().endsWith(QStringLiteral("Please write this sentence down.")); },
        kTimeout))
        << app->log().toStdString();
    EXPECT_TRUE(editor.text().startsWith(QStringLiteral("@"))) << editor.text().toStdString();
    EXPECT_EQ(transcriptionRequests(), 1) << app->log().toStdString();
    EXPECT_EQ(app->log().count(QStringLiteral("[hotkey] keydown fired")), 1);
    EXPECT_EQ(captures(), 1);
    EXPECT_TRUE(spinUntil([] { return pendingTranscripts().isEmpty(); }, kTimeout));
    EXPECT_TRUE(storeFile(QStringLiteral("recovery.json")).isEmpty());
}

}  // namespace
