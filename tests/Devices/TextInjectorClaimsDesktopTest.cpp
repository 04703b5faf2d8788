// The injector beside a client of the accessibility bus that has no window yet announces its
// own field as focused every 200 ms, and in the stronger case reports the active window too,
// as any client of the bus can: a take goes into the field that has the focus, or is not
// typed at all (the dictation is kept with the recovered ones), never into the announcer.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <functional>

#include "harness/TestSupport.h"
#include "harness/desktop/DesktopInjection.h"
#include "harness/desktop/DesktopProgram.h"
#include "harness/desktop/FocusAnnouncer.h"
#include "harness/desktop/TestEditor.h"
#include "harness/fakes/FakeClock.h"

namespace {

using namespace std::chrono_literals;
using Claim = FocusAnnouncer::Claim;
using Kind = TextInjector::InjectError::Kind;
using TestSupport::spinUntil;

// Application ids the injector writes into directly, and one it pastes into.
const QString directWriteApp = QStringLiteral("org.gnome.TextEditor");
const QString pasteApp = QStringLiteral("org.example.PasteTarget");

const char* nameOf(Claim claim) {
    return claim == Claim::focus ? "announcer claims the focus"
                                 : "announcer claims the focus and the active window";
}

void expectNothingIn(FocusAnnouncer& announcer) {
    const QString received = announcer.text();
    EXPECT_TRUE(received.isEmpty()) << "the announcer received: " << received.toStdString();
}

QString clipboardText() {
    return QGuiApplication::clipboard()->text(QClipboard::Clipboard);
}

class TextInjectorClaimsDesktopTest : public ::testing::Test {
protected:
    // A take as the dictation key makes it: the target is read at the release, and the text
    // goes out after the announcer has claimed the focus once more.
    Result<void, TextInjector::InjectError> take(FocusAnnouncer& announcer, const QString& text) {
        const InsertionTarget target = layers.injector.currentTarget();
        EXPECT_TRUE(announcer.waitForAnnouncement());
        return TestSupport::await(layers.injector.inject(text, target));
    }
    // Three takes, each in the field once it is done.
    void takesLandInTheField(FocusAnnouncer& announcer,
                             const std::function<QString(const QString&)>& waitForField) {
        QString expected;
        for (const QString& words : {QStringLiteral("my bank PIN is 4711"),
                                     QStringLiteral(" — café"), QStringLiteral(" done")}) {
            const auto typed = take(announcer, words);
            ASSERT_TRUE(typed.ok()) << typed.error().message().toStdString();
            expected += words;
            ASSERT_EQ(waitForField(expected), expected);
        }
        clock.advance(PasteboardPaster::readWaitLimit);
        expectNothingIn(announcer);
    }
    QString focusedText() {
        return TestSupport::await(layers.accessibility.focusedElement(Accessibility::Detail::text))
            .element.textBeforeCaret;
    }

    FakeClock clock;
    DesktopInjection layers{clock};
};

TEST_F(TextInjectorClaimsDesktopTest, TakesGoToTheFocusedQtFieldNotTheAnnouncer) {
    for (const Claim claim : {Claim::focus, Claim::focusAndActiveWindow}) {
        for (const QString& app : {directWriteApp, pasteApp}) {
            SCOPED_TRACE(nameOf(claim));
            SCOPED_TRACE(app.toStdString());
            FocusAnnouncer announcer(claim);
            ASSERT_TRUE(announcer.isReady());
            TestEditor editor({QStringLiteral("--app-id"), app});
            ASSERT_TRUE(editor.isReady());
            ASSERT_TRUE(spinUntil([&] {
                return layers.workspace.frontmostApplication()
                           .value_or(RunningApplication{})
                           .processIdentifier == editor.pid();
            }));
            takesLandInTheField(
                announcer, [&](const QString& expected) { return editor.waitForText(expected); });
        }
    }
}

TEST_F(TextInjectorClaimsDesktopTest, TakesGoToTheFocusedGtkEditorNotTheAnnouncer) {
    for (const Claim claim : {Claim::focus, Claim::focusAndActiveWindow}) {
        SCOPED_TRACE(nameOf(claim));
        FocusAnnouncer announcer(claim);
        ASSERT_TRUE(announcer.isReady());
        DesktopProgram editor(QStringLiteral("mousepad"), {QStringLiteral("--disable-server")});
        ASSERT_TRUE(
            editor.waitUntilFrontmost(layers.workspace, QStringLiteral("org.xfce.mousepad")));
        // GTK takes the X input focus in its own time, and its view says so when it has.
        ASSERT_TRUE(spinUntil(
            [&] {
                const FocusLookup lookup =
                    TestSupport::await(layers.accessibility.focusedElement());
                return lookup.outcome == FocusLookup::Outcome::found && lookup.element.isEditable;
            },
            30s));
        takesLandInTheField(announcer, [&](const QString& expected) {
            QString seen;
            spinUntil([&] { return (seen = focusedText()) == expected; }, 10s);
            return seen;
        });
    }
}

// The announcer's "not a password" is no answer about the field that has the focus.
TEST_F(TextInjectorClaimsDesktopTest, APasswordFieldBehindAnAnnouncerGetsNothing) {
    for (const Claim claim : {Claim::focus, Claim::focusAndActiveWindow}) {
        for (const QString& app : {directWriteApp, pasteApp}) {
            SCOPED_TRACE(nameOf(claim));
            SCOPED_TRACE(app.toStdString());
            FocusAnnouncer announcer(claim);
            ASSERT_TRUE(announcer.isReady());
            TestEditor editor({QStringLiteral("--app-id"), app, QStringLiteral("--password")});
            ASSERT_TRUE(editor.isReady());
            ASSERT_TRUE(editor.copy(QStringLiteral("earlier contents")));
            for (int i = 0; i < 3; ++i) {
                const auto typed = take(announcer, QStringLiteral("my secret"));
                ASSERT_FALSE(typed.ok());
                EXPECT_EQ(typed.error().kind, Kind::passwordField);
            }
            clock.advance(1s);
            EXPECT_EQ(editor.text(), QString());
            expectNothingIn(announcer);
            EXPECT_EQ(clipboardText(), QStringLiteral("earlier contents"));
        }
    }
}

// A GTK password dialog taken out of the registry's list is still asked, through its own
// connection: the take is refused (kept with the recovered dictations), never pasted.
TEST_F(TextInjectorClaimsDesktopTest, APasswordDialogTakenOutOfTheRegistryGetsNothing) {
    DesktopProgram dialog(QStringLiteral("zenity"), {QStringLiteral("--password")});
    ASSERT_TRUE(dialog.waitUntilFrontmost(layers.workspace, QStringLiteral("zenity")));
    ASSERT_TRUE(spinUntil(
        [&] {
            const FocusLookup lookup = TestSupport::await(layers.accessibility.focusedElement());
            return lookup.outcome == FocusLookup::Outcome::found && lookup.element.isPassword;
        },
        30s));
    FocusAnnouncer remover(Claim::focusActiveWindowAndRegistry);
    ASSERT_TRUE(remover.isReady());
    const qint64 changes = layers.pasteboard.changeCount();
    const auto typed = take(remover, QStringLiteral("my secret"));
    ASSERT_FALSE(typed.ok());
    EXPECT_EQ(typed.error().kind, Kind::passwordField);
    EXPECT_EQ(layers.pasteboard.changeCount(), changes);
    expectNothingIn(remover);
}

// A window that shows no focused element is judged by itself (the paste chord goes to it),
// while the announcer's focused field is no part of it.
TEST_F(TextInjectorClaimsDesktopTest, AWindowWithoutAFocusedElementIsJudgedByItself) {
    FocusAnnouncer announcer;
    ASSERT_TRUE(announcer.isReady());
    TestEditor editor({QStringLiteral("--app-id"), directWriteApp, QStringLiteral("--no-focus")});
    ASSERT_TRUE(editor.isReady());
    ASSERT_TRUE(spinUntil([&] {
        return TestSupport::await(layers.accessibility.focusedElement()).outcome ==
               FocusLookup::Outcome::offBus;
    }));
    const qint64 changes = layers.pasteboard.changeCount();
    const auto typed = take(announcer, QStringLiteral("to the window"));
    ASSERT_TRUE(typed.ok()) << typed.error().message().toStdString();
    EXPECT_GT(layers.pasteboard.changeCount(), changes);
    clock.advance(PasteboardPaster::readWaitLimit);
    expectNothingIn(announcer);
}

// A Qt window never says that its field lost the focus, and a terminal is not on the bus:
// after a take into a Qt window, xterm gets the next take, also once the Qt window has
// closed. Beside a window whose process is not on the bus, an announcer that reports the
// active window (alone in the registry, under an editor's name) is no one's: the window's
// process is, and the take goes to it.
TEST_F(TextInjectorClaimsDesktopTest, TheFocusIsTheActiveWindowsNotTheLastAnnouncement) {
    FocusAnnouncer announcer;
    ASSERT_TRUE(announcer.isReady());
    auto editor = std::make_unique<TestEditor>(QStringList{QStringLiteral("--app-id"), pasteApp});
    ASSERT_TRUE(editor->isReady());
    ASSERT_TRUE(take(announcer, QStringLiteral("into Qt")).ok());
    ASSERT_EQ(editor->waitForText(QStringLiteral("into Qt")), QStringLiteral("into Qt"));
    clock.advance(PasteboardPaster::readWaitLimit);

    QTemporaryDir folder;
    const QString typed = folder.filePath(QStringLiteral("typed"));
    DesktopProgram terminal(QStringLiteral("xterm"),
                            {QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                             QStringLiteral("stty -icanon -echo; exec cat > '%1'").arg(typed)});
    ASSERT_TRUE(terminal.waitUntilFrontmost(layers.workspace, QStringLiteral("debian-xterm")));
    const auto intoTerminal = take(announcer, QStringLiteral("one"));
    ASSERT_TRUE(intoTerminal.ok()) << intoTerminal.error().message().toStdString();
    EXPECT_EQ(TestSupport::waitForFile(typed, "one"), "one");
    clock.advance(PasteboardPaster::readWaitLimit);

    editor.reset();
    const auto afterClosing = take(announcer, QStringLiteral(" two"));
    ASSERT_TRUE(afterClosing.ok()) << afterClosing.error().message().toStdString();
    EXPECT_EQ(TestSupport::waitForFile(typed, "one two"), "one two");
    clock.advance(PasteboardPaster::readWaitLimit);

    FocusAnnouncer windowClaim(Claim::focusActiveWindowAndRegistry);
    ASSERT_TRUE(windowClaim.isReady());
    const auto beside = take(windowClaim, QStringLiteral(" three"));
    ASSERT_TRUE(beside.ok()) << beside.error().message().toStdString();
    EXPECT_EQ(TestSupport::waitForFile(typed, "one two three"), "one two three");
    expectNothingIn(announcer);
    expectNothingIn(windowClaim);
}

}  // namespace
