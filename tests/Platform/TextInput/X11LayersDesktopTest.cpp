#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include "Platform/TextInput/ActiveFrameFocusOwner.h"
#include "Platform/TextInput/AtspiAccessibility.h"
#include "Platform/TextInput/X11FocusOwner.h"
#include "Platform/TextInput/X11KeySynth.h"
#include "Platform/TextInput/X11SecureInput.h"
#include "Platform/TextInput/X11Workspace.h"
#include "harness/TestSupport.h"
#include "harness/desktop/FocusAnnouncer.h"
#include "harness/desktop/TestEditor.h"
#include "harness/desktop/XTestKeyboard.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

const QString notesId = QStringLiteral("org.example.DesktopNotes");

bool isFrontmost(X11Workspace& workspace, const TestEditor& editor) {
    return TestSupport::spinUntil([&] {
        const auto front = workspace.frontmostApplication();
        return front && front->processIdentifier == editor.pid();
    });
}

class X11LayersTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const QString folder =
            TestSupport::testRoot() + QStringLiteral("/xdg_data_home/applications");
        QDir().mkpath(folder);
        QFile entry(folder + QLatin1Char('/') + notesId + QStringLiteral(".desktop"));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nName=Desktop Notes\n");
    }
};

TEST_F(X11LayersTest, WorkspaceNamesTheFrontmostApplicationAndSeesActivations) {
    X11Workspace workspace;
    QSignalSpy activations(&workspace, &Workspace::applicationActivated);
    TestEditor notes({QStringLiteral("--app-id"), notesId});
    ASSERT_TRUE(notes.isReady());
    ASSERT_TRUE(isFrontmost(workspace, notes));
    EXPECT_EQ(workspace.frontmostApplication(),
              (RunningApplication{notesId, QStringLiteral("Desktop Notes"), notes.pid()}));

    // Without an application id the window class names it.
    TestEditor unnamed({});
    ASSERT_TRUE(unnamed.isReady());
    ASSERT_TRUE(isFrontmost(workspace, unnamed));
    EXPECT_EQ(workspace.frontmostApplication()->bundleIdentifier,
              QStringLiteral("inject_test_editor"));
    ASSERT_TRUE(TestSupport::spinUntil([&] {
        return !activations.isEmpty() &&
               activations.last().at(0).value<RunningApplication>().processIdentifier ==
                   unnamed.pid();
    }));
    const auto seen = [&](qint64 pid) {
        return std::any_of(
            activations.cbegin(), activations.cend(), [pid](const QList<QVariant>& args) {
                return args.at(0).value<RunningApplication>().processIdentifier == pid;
            });
    };
    EXPECT_TRUE(seen(notes.pid()));

    // Both applications are running, each listed once by its id.
    const QList<RunningApplication> running = workspace.runningApplications();
    QStringList ids;
    for (const RunningApplication& application : running)
        ids << application.bundleIdentifier;
    EXPECT_EQ(ids.count(notesId), 1) << ids.join(u',').toStdString();
    EXPECT_EQ(ids.count(QStringLiteral("inject_test_editor")), 1) << ids.join(u',').toStdString();
}

TEST_F(X11LayersTest, AccessibilityDescribesTheFocusedField) {
    AtspiAccessibility accessibility{new X11FocusOwner};
    X11Workspace workspace;
    TestEditor editor({QStringLiteral("--text"), QStringLiteral("one two three"),
                       QStringLiteral("--select"), QStringLiteral("4,7")});
    ASSERT_TRUE(editor.isReady());
    ASSERT_TRUE(isFrontmost(workspace, editor));
    const auto lookup =
        TestSupport::await(accessibility.focusedElement(Accessibility::Detail::text));
    ASSERT_EQ(lookup.outcome, FocusLookup::Outcome::found) << lookup.detail.toStdString();
    const FocusedElement& focused = lookup.element;
    EXPECT_FALSE(focused.isPassword);
    EXPECT_TRUE(focused.isEditable);
    EXPECT_EQ(focused.selectionStart, 4);
    EXPECT_EQ(focused.selectionEnd, 7);
    EXPECT_EQ(focused.selectedText, QStringLiteral("two"));
    EXPECT_EQ(focused.textBeforeCaret, QStringLiteral("one two").left(focused.caretOffset));

    TestEditor secret(
        {QStringLiteral("--password"), QStringLiteral("--text"), QStringLiteral("hunter2")});
    ASSERT_TRUE(isFrontmost(workspace, secret));
    // The first editor lets go of its field's focus in its own time, after the window
    // manager has moved on.
    FocusLookup password;
    ASSERT_TRUE(TestSupport::spinUntil([&] {
        password = TestSupport::await(accessibility.focusedElement(Accessibility::Detail::text));
        return password.outcome == FocusLookup::Outcome::found &&
               password.element.ref != focused.ref;
    })) << password.detail.toStdString();
    EXPECT_TRUE(password.element.isPassword);
    EXPECT_TRUE(password.element.textBeforeCaret.isEmpty());
    const auto written = TestSupport::await(
        accessibility.replaceSelection(password.element.ref, QStringLiteral("x")));
    EXPECT_EQ(written.outcome, Accessibility::WriteOutcome::passwordField);
    EXPECT_EQ(secret.text(), QStringLiteral("hunter2"));
}

// Where only the claims tell the owner of the active window, a client of the bus that claims
// no window and sends window events without pause starts no search for the owner (each
// would ask every connection for its windows), and the editor's field stays the focus.
TEST_F(X11LayersTest, WindowEventsOfAConnectionThatClaimsNoWindowStartNoSearch) {
    AtspiAccessibility accessibility{new ActiveFrameFocusOwner};
    TestEditor editor(QStringList{});
    ASSERT_TRUE(editor.isReady());
    const auto editorIsFocused = [&] {
        const FocusLookup lookup = TestSupport::await(accessibility.focusedElement());
        return lookup.outcome == FocusLookup::Outcome::found && lookup.element.isEditable;
    };
    ASSERT_TRUE(TestSupport::spinUntil(editorIsFocused));
    FocusAnnouncer flooder(FocusAnnouncer::Claim::focusFloodingWindowEvents);
    ASSERT_TRUE(flooder.isReady());
    // A search already under way when the flood began may still ask it.
    ASSERT_TRUE(TestSupport::spinUntil([&] { return flooder.windowEventsSent() >= 200; }));
    const int askedBefore = flooder.timesAskedForWindows();
    // At least half a second of events, against one search per 100 ms without the rule.
    const int sentBefore = flooder.windowEventsSent();
    ASSERT_TRUE(
        TestSupport::spinUntil([&] { return flooder.windowEventsSent() >= sentBefore + 500; }));
    EXPECT_LE(flooder.timesAskedForWindows(), askedBefore + 1);
    EXPECT_TRUE(editorIsFocused());
}

TEST_F(X11LayersTest, KeySynthLiftsHeldModifiersAroundThePasteChord) {
    X11Workspace workspace;
    X11KeySynth keys;
    ASSERT_TRUE(keys.isAvailable());
    TestEditor editor({});
    ASSERT_TRUE(isFrontmost(workspace, editor));
    ASSERT_TRUE(editor.copy(QStringLiteral("pasted")));

    // A still-held Shift would turn the chord into Ctrl+Shift+V, which pastes nothing here,
    // and a still-held Right Alt (the dictation key, on the user's own keyboard rather than
    // on the XTest keyboard the chord is typed on) into Ctrl+Alt+V.
    Display* display = XOpenDisplay(nullptr);
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    XTestFakeKeyEvent(display, shift, True, CurrentTime);
    XSync(display, False);
    XTestKeyboard user;
    ASSERT_TRUE(user.isOpen());
    user.press(XTestKeyboard::altR);
    ASSERT_TRUE(keys.post(KeySynth::Chord::ctrlV));
    EXPECT_EQ(editor.waitForText(QStringLiteral("pasted")), QStringLiteral("pasted"));
    char held[32] = {};
    XQueryKeymap(display, held);
    EXPECT_TRUE(held[shift / 8] & (1 << (shift % 8)));
    XTestFakeKeyEvent(display, shift, False, CurrentTime);
    XCloseDisplay(display);
}

TEST_F(X11LayersTest, SecureInputSeesAKeyboardGrabElsewhere) {
    X11SecureInput secureInput;
    EXPECT_FALSE(TestSupport::await(secureInput.isActive()));
    TestEditor prompt({});
    ASSERT_TRUE(prompt.isReady());
    ASSERT_TRUE(prompt.grabKeyboard());
    EXPECT_TRUE(TestSupport::await(secureInput.isActive()));
}

}  // namespace
