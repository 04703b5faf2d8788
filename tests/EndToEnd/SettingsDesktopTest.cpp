#include <gtest/gtest.h>
#include <QProcess>
#include <QScopeGuard>

#include "harness/TestSupport.h"
#include "harness/desktop/AtspiControls.h"
#include "harness/desktop/RunningApp.h"
#include "harness/desktop/SignedInTrayApp.h"
#include "harness/desktop/XTestKeyboard.h"

using TestSupport::spinUntil;

namespace {

using namespace std::chrono_literals;

// Key codes of Xvfb's keymap.
constexpr unsigned kControlL = 37;
constexpr unsigned kAltL = 64;

void pressAndReleaseControlAlt(XTestKeyboard& keyboard) {
    keyboard.press(kControlL);
    keyboard.press(kAltL);
    spinUntil([] { return false; }, 200ms);
    keyboard.release(kAltL);
    keyboard.release(kControlL);
}

}  // namespace

// The real application on the test desktop's bus (whose accessibility bus a screen reader
// uses): the key chosen in the settings window is the key of the next press.
TEST(SettingsEndToEnd, AKeyChosenInTheWindowIsTheKeyOfTheNextPress) {
    RunningApp app(QProcessEnvironment::systemEnvironment());
    ASSERT_TRUE(app.logged(QStringLiteral("hotkey tap installed and enabled")))
        << app.log().toStdString();
    ASSERT_TRUE(app.logged(QStringLiteral("Settings chord registered")));

    // Control + Alt is not the dictation key yet.
    XTestKeyboard keyboard;
    pressAndReleaseControlAlt(keyboard);
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("key"), QStringLiteral("ctrl+alt+super+comma")});
    ASSERT_TRUE(app.logged(QStringLiteral("[settings] window shown at Transcription")))
        << app.log().toStdString();
    EXPECT_FALSE(app.log().contains(QStringLiteral("[hotkey] keydown fired")));

    // As a screen reader would: the Hotkey section, then the Control + Alt card.
    ASSERT_TRUE(
        spinUntil([&] { return activateAtspiControl(app.pid(), QStringLiteral("Hotkey")); }, 20s));
    ASSERT_TRUE(spinUntil(
        [&] {
            return activateAtspiControl(
                app.pid(), QStringLiteral("Control + Alt. Two-key chord. Universal compatibility "
                                          "— works on every keyboard ever made — but slightly "
                                          "slower to engage than a single key."));
        },
        20s));
    ASSERT_TRUE(app.logged(QStringLiteral("hotkey changed → ctrl_opt"))) << app.log().toStdString();

    pressAndReleaseControlAlt(keyboard);
    EXPECT_TRUE(app.logged(QStringLiteral("[hotkey] keydown fired"))) << app.log().toStdString();
    app.kill();
}

// The signed-in tray menu's vocabulary and snippets items open the window at their section.
TEST(SettingsEndToEnd, TheVocabularyAndSnippetsItemsOpenTheWindowAtTheirSection) {
    SignedInTrayApp tray;
    ASSERT_TRUE(tray.start());
    RunningApp& app = tray.app();
    for (const auto& [label, section] :
         {std::pair{QStringLiteral("Open vocabulary…"), QStringLiteral("Vocabulary")},
          std::pair{QStringLiteral("Open snippets…"), QStringLiteral("Snippets")}}) {
        // The menu is rebuilt (with new item ids) whenever the state changes: a click that
        // fell on a replaced item is made again.
        const QString shown = QStringLiteral("[settings] window shown at ") + section;
        const auto opened = [&] { return app.log().contains(shown); };
        EXPECT_TRUE(spinUntil(
            [&] {
                if (opened())
                    return true;
                const QMap<QString, int> items = tray.menuItems();
                if (items.contains(label))
                    tray.clickMenuItem(items.value(label));
                return spinUntil(opened, 2s);
            },
            RunningApp::kTimeout))
            << app.log().toStdString();
    }
    app.kill();
}

// The user switches to a German layout while the application runs: the status line says
// once why the dictation key is Ctrl+Alt, and the note goes when Right Alt is Alt again.
TEST(SettingsEndToEnd, ALayoutSwitchThatMakesRightAltAltGrIsSaidOnTheStatusLine) {
    SignedInTrayApp tray;
    ASSERT_TRUE(tray.start());
    const auto setLayout = [](const QString& layout) {
        return QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), layout});
    };
    const QString note = QStringLiteral("⚠ Right Alt is AltGr, so the dictation key is Ctrl+Alt");
    ASSERT_TRUE(tray.app().logged(QStringLiteral("hotkey tap installed and enabled")));

    ASSERT_EQ(setLayout(QStringLiteral("de")), 0);
    const auto restoreLayout = qScopeGuard([&] { setLayout(QStringLiteral("us")); });
    EXPECT_TRUE(tray.waitForMenuItem(note, 30s).contains(note)) << tray.app().log().toStdString();
    // The log reaches the test through a pipe, possibly after the menu shows the note.
    const QString ctrlAlt = QStringLiteral("dictation key in effect → Ctrl+Alt");
    ASSERT_TRUE(tray.app().logged(ctrlAlt));
    EXPECT_EQ(tray.app().log().count(ctrlAlt), 1);

    ASSERT_EQ(setLayout(QStringLiteral("us")), 0);
    ASSERT_TRUE(tray.app().logged(QStringLiteral("dictation key in effect → Right Alt")));
    EXPECT_TRUE(spinUntil([&] { return !tray.menuItems().contains(note); }, 30s));
}
