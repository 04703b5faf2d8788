#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "Platform/TextInput/AtspiWorkspace.h"
#include "harness/TestSupport.h"
#include "harness/desktop/DesktopProgram.h"
#include "harness/desktop/FocusAnnouncer.h"
#include "harness/desktop/TestEditor.h"
#include "harness/desktop/WaylandInjection.h"

namespace {

using TestSupport::spinUntil;
using namespace std::chrono_literals;
using Claim = FocusAnnouncer::Claim;
using Kind = TextInjector::InjectError::Kind;

// Inside scripts/wayland-desktop.sh, against Qt editors that are native Wayland clients.

// As on GNOME, whose compositor offers no synthetic keys: the accessibility bus tells the
// frontmost application and takes the text, and a password field gets nothing.
TEST(TextInjectorWayland, withoutSyntheticKeysTheTextIsWrittenOverTheAccessibilityBus) {
    AtspiWorkspace workspace;
    AtspiAccessibility accessibility{new ActiveFrameFocusOwner};
    NullKeySynth keys;
    DataControlPasteboard pasteboard;
    NullSecureInput secureInput;
    TextInjector injector(workspace, accessibility, keys, pasteboard, secureInput);
    for (const bool password : {false, true}) {
        SCOPED_TRACE(password ? "password field" : "text field");
        QStringList options{"--app-id", "org.gnome.TextEditor", "--text", "say: "};
        if (password)
            options << "--password";
        TestEditor editor(options);
        ASSERT_TRUE(editor.isReady());
        ASSERT_TRUE(spinUntil([&] {
            return workspace.frontmostApplication()
                       .value_or(RunningApplication{})
                       .processIdentifier == editor.pid();
        }));
        const qint64 changes = pasteboard.changeCount();
        const auto typed = TestSupport::await(injector.inject("written, not typed"));
        if (password) {
            ASSERT_FALSE(typed.ok());
            EXPECT_EQ(typed.error().kind, TextInjector::InjectError::Kind::passwordField);
            EXPECT_EQ(editor.text(), "say: ");
        } else {
            ASSERT_TRUE(typed.ok());
            EXPECT_EQ(editor.waitForText("say: written, not typed"), "say: written, not typed");
        }
        EXPECT_EQ(pasteboard.changeCount(), changes);
    }
}

const char* nameOf(Claim claim) {
    switch (claim) {
        case Claim::focus:
            return "announcer claims the focus";
        case Claim::focusAndActiveWindow:
            return "announcer claims the focus and the active window";
        case Claim::focusActiveWindowAndRegistry:
            return "announcer claims the active window under an editor's name, alone in the "
                   "registry";
        case Claim::focusFloodingWindowEvents:
            return "announcer claims the focus and floods window events";
    }
    return "";
}

void expectNothingIn(FocusAnnouncer& announcer) {
    const QString received = announcer.text();
    EXPECT_TRUE(received.isEmpty()) << "the announcer received: " << received.toStdString();
}

// A take as the dictation key makes it: the target is read at the release, and the text
// goes out after the announcer has claimed the focus once more.
Result<void, TextInjector::InjectError> take(WaylandInjection& layers, FocusAnnouncer& announcer,
                                             const QString& text) {
    const InsertionTarget target = layers.injector.currentTarget();
    EXPECT_TRUE(announcer.waitForAnnouncement());
    return TestSupport::await(layers.injector.inject(text, target));
}

// Once an application of one of these ids is frontmost; for one on the accessibility bus, as
// the bus tells it: the compositor names the window first, and a release in between would see
// the window change hands.
bool isFrontmost(Workspace& workspace, const QStringList& appIds, bool onTheBus) {
    QString seen;
    const bool front = spinUntil(
        [&] {
            seen = workspace.frontmostApplication().value_or(RunningApplication{}).bundleIdentifier;
            const bool byTheBus =
                (workspace.windowFocus().activeWindow & AtspiWorkspace::windowIdBit) != 0;
            return appIds.contains(seen) && (byTheBus || !onTheBus);
        },
        30s);
    if (!front)
        ADD_FAILURE() << "frontmost: " << seen.toStdString();
    return front;
}

// The field that has the focus, once the bus shows it.
bool fieldIsFocused(Accessibility& accessibility) {
    return spinUntil(
        [&] {
            const FocusLookup lookup = TestSupport::await(accessibility.focusedElement());
            return lookup.outcome == FocusLookup::Outcome::found && lookup.element.isEditable;
        },
        30s);
}

// Beside an editor that has the focus, a client of the bus announces its own field as
// focused. On sway, which names the focused window's process, the takes go to the editor,
// pasted or written, whatever else the announcer claims (even the only active window, the
// editor taken out of the registry). Without synthetic keys, where only the claims tell,
// an announcer that also reports an active window makes two and the focus cannot be told:
// nothing is typed (the dictation is kept with the recovered ones). The announcer never
// gets a word.
TEST(TextInjectorWayland, aClientThatClaimsTheFocusNeverGetsTheText) {
    QGuiApplication::setDesktopFileName("org.example.Ours");
    struct Editor {
        const char* name;
        QStringList appIds;
        // Starts the editor; ends it when the returned value goes.
        std::function<std::shared_ptr<void>()> start;
        // What its field holds, read once the announcer is gone.
        std::function<QString(WaylandInjection&)> text;
    };
    std::shared_ptr<TestEditor> qtEditor;
    const Editor editors[] = {
        {"Qt editor",
         // The compositor's app id, or its program where no compositor names the window.
         {"org.gnome.TextEditor", "inject_test_editor"},
         [&] {
             qtEditor =
                 std::make_shared<TestEditor>(QStringList{"--app-id", "org.gnome.TextEditor"});
             return qtEditor;
         },
         [&](WaylandInjection&) { return qtEditor->text(); }},
        // Its desktop entry's id, or the app id it gives sway.
        {"GTK editor",
         {"org.xfce.mousepad", "mousepad"},
         [] {
             return std::make_shared<DesktopProgram>("mousepad", QStringList{"--disable-server"});
         },
         [](WaylandInjection& layers) {
             return TestSupport::await(
                        layers.accessibility.focusedElement(Accessibility::Detail::text))
                 .element.textBeforeCaret;
         }},
    };
    for (const bool syntheticKeys : {true, false}) {
        for (const Claim claim :
             {Claim::focus, Claim::focusAndActiveWindow, Claim::focusActiveWindowAndRegistry}) {
            for (const Editor& editor : editors) {
                SCOPED_TRACE(syntheticKeys ? "virtual keyboard" : "no synthetic keys");
                SCOPED_TRACE(nameOf(claim));
                SCOPED_TRACE(editor.name);
                WaylandInjection layers(syntheticKeys);
                const std::shared_ptr<void> running = editor.start();
                ASSERT_TRUE(isFrontmost(layers.workspace, editor.appIds, true));
                ASSERT_TRUE(fieldIsFocused(layers.accessibility));
                QString expected;
                {
                    FocusAnnouncer announcer(claim);
                    ASSERT_TRUE(announcer.isReady());
                    for (const QString& words :
                         {QStringLiteral("my bank PIN is 4711"), QStringLiteral(" — café")}) {
                        const auto typed = take(layers, announcer, words);
                        if (syntheticKeys || claim == Claim::focus) {
                            ASSERT_TRUE(typed.ok()) << typed.error().message().toStdString();
                            expected += words;
                        } else {
                            ASSERT_FALSE(typed.ok());
                            EXPECT_EQ(typed.error().kind, Kind::fieldUnreadable);
                        }
                        TestSupport::await(layers.injector.whenTaken());
                    }
                    expectNothingIn(announcer);
                }
                QString seen;
                spinUntil([&] { return (seen = editor.text(layers)) == expected; }, 10s);
                EXPECT_EQ(seen.toStdString(), expected.toStdString());
            }
        }
    }
}

// The announcer's "not a password" is no answer about the field that has the focus, on sway
// even where it took the field's application out of the registry.
TEST(TextInjectorWayland, aPasswordFieldBehindAnAnnouncerGetsNothing) {
    for (const Claim claim :
         {Claim::focus, Claim::focusAndActiveWindow, Claim::focusActiveWindowAndRegistry}) {
        SCOPED_TRACE(nameOf(claim));
        WaylandInjection layers(true);
        TestEditor editor({"--app-id", "org.example.Login", "--password"});
        ASSERT_TRUE(editor.isReady());
        ASSERT_TRUE(fieldIsFocused(layers.accessibility));
        FocusAnnouncer announcer(claim);
        ASSERT_TRUE(announcer.isReady());
        const qint64 changes = layers.pasteboard.changeCount();
        for (int i = 0; i < 3; ++i) {
            const auto typed = take(layers, announcer, "my secret");
            ASSERT_FALSE(typed.ok());
            EXPECT_EQ(typed.error().kind, Kind::passwordField);
        }
        EXPECT_EQ(editor.text(), QString());
        EXPECT_EQ(layers.pasteboard.changeCount(), changes);
        expectNothingIn(announcer);
    }
}

// What a terminal writes to `file` from the keys it gets, its line discipline off so that
// a literal-next key (Ctrl+V in xterm) would show as its own byte.
QString catInto(const QString& file) {
    return QStringLiteral("stty -icanon -echo; exec cat > '%1'").arg(file);
}

// An application that closed is never the focus: after a take into a Qt editor that then
// closes, an editor off the bus and foot (terminals are off the bus) get the next take.
TEST(TextInjectorWayland, aClosedApplicationNeverStaysTheFocus) {
    QGuiApplication::setDesktopFileName("org.example.Ours");
    WaylandInjection layers(true);
    FocusAnnouncer announcer;
    ASSERT_TRUE(announcer.isReady());
    QTemporaryDir folder;
    const QString typed = folder.filePath("typed");
    for (const char* next : {"editor off the bus", "foot"}) {
        SCOPED_TRACE(next);
        auto first = std::make_unique<TestEditor>(QStringList{"--app-id", "org.example.First"});
        ASSERT_TRUE(first->isReady());
        ASSERT_TRUE(isFrontmost(layers.workspace, {"org.example.First"}, true));
        ASSERT_TRUE(fieldIsFocused(layers.accessibility));
        const auto intoFirst = take(layers, announcer, "first");
        ASSERT_TRUE(intoFirst.ok()) << intoFirst.error().message().toStdString();
        EXPECT_EQ(first->waitForText("first"), "first");
        TestSupport::await(layers.injector.whenTaken());
        first.reset();

        if (QByteArray(next) == "foot") {
            DesktopProgram foot("foot", {"sh", "-c", catInto(typed)});
            ASSERT_TRUE(isFrontmost(layers.workspace, {"foot"}, false));
            const auto intoFoot = take(layers, announcer, "into foot");
            ASSERT_TRUE(intoFoot.ok()) << intoFoot.error().message().toStdString();
            EXPECT_EQ(TestSupport::waitForFile(typed, "into foot"), "into foot");
            TestSupport::await(layers.injector.whenTaken());
        } else {
            TestEditor offBus({"--app-id", "org.example.OffBus", "--off-bus"});
            ASSERT_TRUE(offBus.isReady());
            ASSERT_TRUE(isFrontmost(layers.workspace, {"org.example.OffBus"}, false));
            const auto intoOffBus = take(layers, announcer, "second");
            ASSERT_TRUE(intoOffBus.ok()) << intoOffBus.error().message().toStdString();
            EXPECT_EQ(offBus.waitForText("second"), "second");
            TestSupport::await(layers.injector.whenTaken());
        }
    }
    expectNothingIn(announcer);
}

// A terminal off the bus beside an announcer that claims the only active window under an
// editor's name: sway names the terminal, and the take is typed there.
TEST(TextInjectorWayland, aTerminalOffTheBusGetsTheTakeBesideAClaimantOfTheActiveWindow) {
    QGuiApplication::setDesktopFileName("org.example.Ours");
    WaylandInjection layers(true);
    QTemporaryDir folder;
    const QString typed = folder.filePath("typed");
    DesktopProgram foot("foot", {"sh", "-c", catInto(typed)});
    ASSERT_TRUE(isFrontmost(layers.workspace, {"foot"}, false));
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(typed); }));
    FocusAnnouncer announcer(Claim::focusActiveWindowAndRegistry);
    ASSERT_TRUE(announcer.isReady());
    const auto intoFoot = take(layers, announcer, "into foot");
    ASSERT_TRUE(intoFoot.ok()) << intoFoot.error().message().toStdString();
    EXPECT_EQ(TestSupport::waitForFile(typed, "into foot"), "into foot");
    TestSupport::await(layers.injector.whenTaken());
    expectNothingIn(announcer);
}

// A GTK password dialog taken out of the registry's list is still asked, through its own
// connection: the take is refused (kept with the recovered dictations), never pasted.
TEST(TextInjectorWayland, aPasswordDialogTakenOutOfTheRegistryGetsNothing) {
    WaylandInjection layers(true);
    DesktopProgram dialog("zenity", {"--password"});
    ASSERT_TRUE(fieldIsFocused(layers.accessibility));
    FocusAnnouncer remover(Claim::focusActiveWindowAndRegistry);
    ASSERT_TRUE(remover.isReady());
    const qint64 changes = layers.pasteboard.changeCount();
    const auto typed = take(layers, remover, "my secret");
    ASSERT_FALSE(typed.ok());
    EXPECT_EQ(typed.error().kind, Kind::passwordField);
    EXPECT_EQ(layers.pasteboard.changeCount(), changes);
    expectNothingIn(remover);
}

// xterm under XWayland is named by its X class (XTerm): it is still xterm, pasted into
// with Shift+Insert from the primary selection, never with Ctrl+V (its literal-next key,
// which would show as a byte of its own and swallow the user's next key).
TEST(TextInjectorWayland, xtermUnderXWaylandGetsTheTextAsATerminal) {
    WaylandInjection layers(true);
    QTemporaryDir folder;
    // xterm runs as the compositor's user.
    QFile::setPermissions(folder.path(), QFileDevice::Permissions(0x7777));
    const QString typed = folder.filePath("typed");
    const QString command = QStringLiteral("xterm -e sh -c \"%1\"").arg(catInto(typed));
    ASSERT_EQ(QProcess::execute("swaymsg", {"exec", command}), 0);
    ASSERT_TRUE(isFrontmost(layers.workspace, {"debian-xterm"}, false))
        << layers.workspace.frontmostApplication()
               .value_or(RunningApplication{})
               .bundleIdentifier.toStdString();
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(typed); }));
    const auto injected = TestSupport::await(layers.injector.inject("echo one\necho two"));
    ASSERT_TRUE(injected.ok()) << injected.error().message().toStdString();
    EXPECT_EQ(TestSupport::waitForFile(typed, "echo one echo two"), "echo one echo two");
    QProcess::execute("swaymsg", {"[class=\"XTerm\"]", "kill"});
}

}  // namespace
