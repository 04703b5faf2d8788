// The injector against ordinary programs of a Linux desktop, beside the Qt test editor: GTK 3
// dialogs and editors from the distribution, sandboxed the way Flatpak runs them or not,
// and terminals (xterm, kitty), which are not on the accessibility bus at all.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "harness/TestSupport.h"
#include "harness/desktop/DesktopInjection.h"
#include "harness/desktop/DesktopProgram.h"
#include "harness/desktop/SandboxInstance.h"
#include "harness/desktop/TestEditor.h"
#include "harness/fakes/FakeClock.h"

namespace {

using namespace std::chrono_literals;
using Kind = TextInjector::InjectError::Kind;
using Selection = Pasteboard::Selection;

const QString zenity = QStringLiteral("zenity");
const QString mousepad = QStringLiteral("mousepad");
const QString bwrap = QStringLiteral("bwrap");

// A program as started plainly, or in a process-id namespace of its own.
struct Launch {
    const char* name;
    QString program;
    QStringList arguments;
};

Launch plain(const char* name, const QString& program, const QStringList& arguments) {
    return {name, program, arguments};
}

Launch sandboxed(const char* name, const QString& program, const QStringList& arguments) {
    return {name, bwrap, DesktopProgram::sandboxed(program, arguments)};
}

// What a terminal writes to `file` from the keys it gets: its line discipline turned off,
// so that it arrives at once.
QStringList catInto(const QString& file) {
    return {QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("stty -icanon -echo; exec cat > '%1'").arg(file)};
}

void pressReturn() {
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
}

class TextInjectorAppsDesktopTest : public ::testing::Test {
protected:
    Result<void, TextInjector::InjectError> inject(const QString& text) {
        return TestSupport::await(layers.injector.inject(text));
    }
    // Waits until the accessibility bus shows the program's focused field.
    bool fieldIsFocused(bool password) {
        return TestSupport::spinUntil(
            [&] {
                const FocusLookup lookup =
                    TestSupport::await(layers.accessibility.focusedElement());
                return lookup.outcome == FocusLookup::Outcome::found &&
                       lookup.element.isPassword == password;
            },
            30s);
    }
    // A take as the dictation key makes it: the target read at the release, then typed.
    Result<void, TextInjector::InjectError> take(const QString& text) {
        const InsertionTarget target = layers.injector.currentTarget();
        return TestSupport::await(layers.injector.inject(text, target));
    }
    QString focusedText() {
        return TestSupport::await(layers.accessibility.focusedElement(Accessibility::Detail::text))
            .element.textBeforeCaret;
    }

    FakeClock clock;
    DesktopInjection layers{clock};
};

// Several takes into a GTK password field: none is typed or pasted, whether the dialog runs
// in its own process-id namespace or stops answering while the takes arrive. The dialog
// prints what its field holds once Return accepts it.
TEST_F(TextInjectorAppsDesktopTest, AGtkPasswordFieldGetsNoTake) {
    const struct {
        Launch launch;
        bool stopsAnswering;
    } cases[] = {
        {plain("password dialog", zenity, {QStringLiteral("--password")}), false},
        {sandboxed("hidden entry in its own pid namespace", zenity,
                   {QStringLiteral("--entry"), QStringLiteral("--hide-text")}),
         false},
        {plain("password dialog that stops answering", zenity, {QStringLiteral("--password")}),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.launch.name);
        DesktopProgram dialog(c.launch.program, c.launch.arguments);
        ASSERT_TRUE(dialog.waitUntilFrontmost(layers.workspace, zenity));
        ASSERT_TRUE(fieldIsFocused(true));
        if (c.stopsAnswering)
            dialog.pause();
        for (int take = 0; take < 4; ++take) {
            const auto result = inject(QStringLiteral("my secret words"));
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().kind,
                      c.stopsAnswering ? Kind::fieldUnreadable : Kind::passwordField);
        }
        dialog.resume();
        pressReturn();
        EXPECT_EQ(dialog.finish().trimmed(), QByteArray());
    }
}

// A GTK 3 editor takes the text by direct write into its focused view, without a search
// through its tree and without borrowing the clipboard, also from a sandbox.
TEST_F(TextInjectorAppsDesktopTest, AGtkEditorGetsTheTextByDirectWrite) {
    const QStringList options{QStringLiteral("--disable-server")};
    for (const Launch& launch :
         {plain("editor", mousepad, options), sandboxed("sandboxed editor", mousepad, options)}) {
        SCOPED_TRACE(launch.name);
        DesktopProgram editor(launch.program, launch.arguments);
        ASSERT_TRUE(
            editor.waitUntilFrontmost(layers.workspace, QStringLiteral("org.xfce.mousepad")));
        ASSERT_TRUE(fieldIsFocused(false));
        const qint64 clipboardChanges = layers.pasteboard.changeCount();

        QElapsedTimer elapsed;
        elapsed.start();
        ASSERT_TRUE(inject(QStringLiteral("dictated into GTK — café")).ok());
        RecordProperty(launch.name, int(elapsed.elapsed()));
        qInfo("%s: inject took %lld ms", launch.name, elapsed.elapsed());

        EXPECT_EQ(focusedText(), QStringLiteral("dictated into GTK — café"));
        EXPECT_EQ(layers.pasteboard.changeCount(), clipboardChanges);
    }
}

// A sandboxed GTK editor whose accessibility connection goes through its sandbox's proxy, so
// that the bus daemon names the proxy's process and not the editor's, gets its take written
// into it: the proxy runs in the editor's sandbox instance.
TEST_F(TextInjectorAppsDesktopTest, ASandboxedEditorBehindItsAccessibilityProxyGetsItsTake) {
    const SandboxInstance instance(QStringLiteral("org.xfce.mousepad"), QStringLiteral("2718"));
    ASSERT_TRUE(instance.isReady());
    DesktopProgram editor(SandboxInstance::launcher(),
                          instance.launch(mousepad, {QStringLiteral("--disable-server")}),
                          instance.environment());
    ASSERT_TRUE(editor.waitUntilFrontmost(layers.workspace, QStringLiteral("org.xfce.mousepad")));
    ASSERT_TRUE(fieldIsFocused(false));
    const FocusLookup field = TestSupport::await(layers.accessibility.focusedElement());
    EXPECT_TRUE(instance.isProxy(field.element.ref.service));

    const qint64 clipboardChanges = layers.pasteboard.changeCount();
    const auto typed = take(QStringLiteral("behind the proxy"));
    ASSERT_TRUE(typed.ok()) << typed.error().message().toStdString();
    EXPECT_EQ(focusedText(), QStringLiteral("behind the proxy"));
    EXPECT_EQ(layers.pasteboard.changeCount(), clipboardChanges);
}

// xterm reads Ctrl+V as "insert the next character literally" and pastes the primary
// selection with Shift+Insert; what the user had selected comes back afterwards.
TEST_F(TextInjectorAppsDesktopTest, TextArrivesInXtermThroughThePrimarySelection) {
    QTemporaryDir folder;
    const QString typed = folder.filePath(QStringLiteral("typed"));
    DesktopProgram terminal(QStringLiteral("xterm"),
                            QStringList{QStringLiteral("-e")} + catInto(typed));
    ASSERT_TRUE(terminal.waitUntilFrontmost(layers.workspace, QStringLiteral("debian-xterm")));
    TestSupport::await(layers.pasteboard.prepareToWrite());
    layers.pasteboard.setText(QStringLiteral("selected earlier"), Selection::primary);
    const qint64 clipboardChanges = layers.pasteboard.changeCount();

    ASSERT_TRUE(inject(QStringLiteral("echo one\necho two")).ok());
    EXPECT_EQ(TestSupport::waitForFile(typed, "echo one echo two"), "echo one echo two");
    clock.advance(PasteboardPaster::restoreDelay);
    EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Selection),
              QStringLiteral("selected earlier"));
    EXPECT_EQ(layers.pasteboard.changeCount(), clipboardChanges);
}

// A Qt window announces its field as focused and never that the field lost the focus: a
// terminal made active right after a take into it gets the next take all the same.
TEST_F(TextInjectorAppsDesktopTest, ATerminalGetsATakeRightAfterAQtWindow) {
    QTemporaryDir folder;
    const QString typed = folder.filePath(QStringLiteral("typed"));
    const struct {
        const char* name;
        QString program;
        QStringList arguments;
        QString appId;
    } terminals[] = {
        {"xterm", QStringLiteral("xterm"), QStringList{QStringLiteral("-e")} + catInto(typed),
         QStringLiteral("debian-xterm")},
        {"kitty", QStringLiteral("kitty"), catInto(typed), QStringLiteral("kitty")},
    };
    for (const auto& t : terminals) {
        SCOPED_TRACE(t.name);
        if (QStandardPaths::findExecutable(t.program).isEmpty()) {
            ADD_FAILURE() << t.name << " is not installed (scripts/install-deps.sh)";
            continue;
        }
        QFile::remove(typed);
        TestEditor editor({QStringLiteral("--app-id"), QStringLiteral("org.example.PasteTarget")});
        ASSERT_TRUE(editor.isReady());
        ASSERT_TRUE(fieldIsFocused(false));
        const auto intoQt = take(QStringLiteral("into the Qt window"));
        ASSERT_TRUE(intoQt.ok()) << intoQt.error().message().toStdString();
        ASSERT_EQ(editor.waitForText(QStringLiteral("into the Qt window")),
                  QStringLiteral("into the Qt window"));
        clock.advance(PasteboardPaster::readWaitLimit);

        DesktopProgram terminal(t.program, t.arguments);
        ASSERT_TRUE(terminal.waitUntilFrontmost(layers.workspace, t.appId));
        const auto intoTerminal = take(QStringLiteral("echo typed"));
        ASSERT_TRUE(intoTerminal.ok()) << intoTerminal.error().message().toStdString();
        EXPECT_EQ(TestSupport::waitForFile(typed, "echo typed"), "echo typed");
        clock.advance(PasteboardPaster::readWaitLimit);
        EXPECT_EQ(editor.text(), QStringLiteral("into the Qt window"));
    }
}

// An editor that announces its pane as focused after every key release, though its field
// keeps the focus (as an office suite's document window does), gets every take: the pane
// does not say it has the focus, so its announcement is not taken for a move.
TEST_F(TextInjectorAppsDesktopTest, AnEditorThatReannouncesItsPaneGetsEveryTake) {
    TestEditor editor({QStringLiteral("--app-id"), QStringLiteral("org.example.PasteTarget"),
                       QStringLiteral("--reannounce-pane")});
    ASSERT_TRUE(editor.isReady());
    ASSERT_TRUE(fieldIsFocused(false));
    const AccessibleRef field =
        TestSupport::await(layers.accessibility.focusedElement()).element.ref;
    QString expected;
    for (const QString& words :
         {QStringLiteral("one"), QStringLiteral(" two"), QStringLiteral(" three"),
          QStringLiteral(" four"), QStringLiteral(" five")}) {
        const int announcedBefore = editor.paneAnnouncements();
        const auto typed = take(words);
        ASSERT_TRUE(typed.ok()) << typed.error().message().toStdString();
        expected += words;
        ASSERT_EQ(editor.waitForText(expected), expected);
        clock.advance(PasteboardPaster::readWaitLimit);
        // The paste's key releases made the editor announce its pane; its answer to a
        // question comes after that announcement, which has then reached us.
        ASSERT_TRUE(
            TestSupport::spinUntil([&] { return editor.paneAnnouncements() > announcedBefore; }));
        TestSupport::await(layers.accessibility.characterCount(field));
        TestSupport::await(layers.accessibility.announcementsChecked());
        EXPECT_EQ(layers.accessibility.knownFocus().value_or(field), field);
    }
}

}  // namespace
