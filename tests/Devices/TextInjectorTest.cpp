#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QWidget>

#include "Devices/TextInjector.h"
#include "harness/TestSupport.h"
#include "harness/fakes/FakeClock.h"
#include "harness/fakes/FakeDesktop.h"

namespace {

using Kind = TextInjector::InjectError::Kind;
using Chord = KeySynth::Chord;
using namespace std::chrono_literals;

RunningApplication app(const QString& id) {
    return {id, id, 4242};
}

FocusedElement field(const QString& path, bool password = false) {
    FocusedElement element;
    element.ref = {QStringLiteral(":1.42"), path};
    element.role = password ? QStringLiteral("password text") : QStringLiteral("text");
    element.isPassword = password;
    element.isEditable = true;
    return element;
}

// A text field of our own window: keeps what it is typed.
class OwnField : public QWidget {
public:
    OwnField() { setAttribute(Qt::WA_InputMethodEnabled); }

    QString typed;

protected:
    void inputMethodEvent(QInputMethodEvent* event) override { typed += event->commitString(); }
};

class TextInjectorTest : public ::testing::Test {
protected:
    TextInjectorTest() {
        pasteboard.write(FakePasteboard::textContents(QStringLiteral("user's clipboard")));
        pasteboard.write(FakePasteboard::textContents(QStringLiteral("user's selection")),
                         Pasteboard::Selection::primary);
        workspace.frontmost = app(QStringLiteral("org.example.Chat"));
    }

    Result<void, TextInjector::InjectError> inject(const QString& text) {
        return TestSupport::await(injector.inject(text));
    }
    Result<void, TextInjector::InjectError> inject(const QString& text,
                                                   const InsertionTarget& target) {
        return TestSupport::await(injector.inject(text, target));
    }
    void expectRefused(const Result<void, TextInjector::InjectError>& result, Kind kind,
                       const QString& bundle) {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, kind);
        EXPECT_EQ(result.error().bundle, bundle);
        EXPECT_FALSE(result.error().message().isEmpty());
        expectUntouched();
    }
    void expectRefused(const QString& text, Kind kind, const QString& bundle) {
        expectRefused(inject(text), kind, bundle);
    }
    void expectUntouched() {
        EXPECT_TRUE(accessibility.written.isEmpty());
        EXPECT_TRUE(keys.posted.isEmpty());
        clock.advance(1s);
        EXPECT_EQ(pasteboard.text(), QStringLiteral("user's clipboard"));
        EXPECT_EQ(pasteboard.text(Pasteboard::Selection::primary),
                  QStringLiteral("user's selection"));
    }

    FakeWorkspace workspace;
    FakeAccessibility accessibility;
    FakeKeySynth keys;
    FakePasteboard pasteboard;
    FakeSecureInput secureInput;
    FakeClock clock;
    TextInjector injector{workspace, accessibility, keys, pasteboard, secureInput, clock};
};

TEST_F(TextInjectorTest, RefusesBeforeTouchingAnything) {
    keys.available = false;
    expectRefused(QString(), Kind::empty, QString());
    expectRefused(QStringLiteral("hello"), Kind::noPermission, QStringLiteral("org.example.Chat"));

    keys.available = true;
    secureInput.active = true;
    expectRefused(QStringLiteral("hello"), Kind::secureInput, QStringLiteral("org.example.Chat"));
    workspace.frontmost.reset();
    expectRefused(QStringLiteral("hello"), Kind::secureInput, QString());
    // Control characters alone leave nothing to type.
    expectRefused(QStringLiteral("\x1b\x7f\u009b"), Kind::empty, QString());

    secureInput.active = false;
    workspace.frontmost = app(QStringLiteral("com.bitwarden.desktop"));
    expectRefused(QStringLiteral("hello"), Kind::refusedForBundle,
                  QStringLiteral("com.bitwarden.desktop"));
}

// The password test has three answers, and only "not a password" lets text through; an
// application off the accessibility bus cannot be asked.
TEST_F(TextInjectorTest, NeverTypesIntoAPasswordFieldOrOneThatCannotBeChecked) {
    for (const QString& bundle :
         {QStringLiteral("org.gnome.TextEditor"), QStringLiteral("firefox")}) {
        SCOPED_TRACE(bundle.toStdString());
        workspace.frontmost = app(bundle);
        accessibility.focused = field(QStringLiteral("/secret"), true);
        expectRefused(QStringLiteral("hunter2"), Kind::passwordField, bundle);

        accessibility.focused.reset();
        accessibility.unreadable = true;
        expectRefused(QStringLiteral("hunter2"), Kind::fieldUnreadable, bundle);
        accessibility.unreadable = false;
    }
    // A field that turns out to be a password field at the write itself.
    workspace.frontmost = app(QStringLiteral("org.gnome.TextEditor"));
    accessibility.focused = field(QStringLiteral("/text"));
    accessibility.writeResult = {Accessibility::WriteOutcome::passwordField, {}};
    expectRefused(QStringLiteral("hunter2"), Kind::passwordField,
                  QStringLiteral("org.gnome.TextEditor"));

    // Off the bus (a terminal without it): pasted.
    accessibility.focused.reset();
    workspace.frontmost = app(QStringLiteral("debian-xterm"));
    ASSERT_TRUE(inject(QStringLiteral("ls")).ok());
    EXPECT_EQ(keys.posted, QList<Chord>{Chord::shiftInsert});
}

TEST_F(TextInjectorTest, WritesDirectlyIntoTheFocusedFieldWhereTheApplicationAllows) {
    workspace.frontmost = app(QStringLiteral("org.gnome.TextEditor"));
    accessibility.focused = field(QStringLiteral("/text"));
    ASSERT_TRUE(inject(QStringLiteral(" ")).ok());  // a blank is text
    EXPECT_EQ(accessibility.written, QStringList{QStringLiteral(" ")});
    EXPECT_EQ(accessibility.writtenInto, QList<AccessibleRef>{accessibility.focused->ref});
    EXPECT_EQ(accessibility.lookups, 1);
    EXPECT_TRUE(keys.posted.isEmpty());
    EXPECT_EQ(pasteboard.count, 1);
}

TEST_F(TextInjectorTest, FallsBackToPasteWhenTheDirectWriteFails) {
    workspace.frontmost = app(QStringLiteral("org.gnome.TextEditor"));
    accessibility.focused = field(QStringLiteral("/text"));
    for (auto outcome :
         {Accessibility::WriteOutcome::failed, Accessibility::WriteOutcome::notEditable,
          Accessibility::WriteOutcome::noFocusedElement}) {
        keys.posted.clear();
        accessibility.writeResult = {outcome, QStringLiteral("insert refused")};
        ASSERT_TRUE(inject(QStringLiteral("hello")).ok());
        EXPECT_EQ(keys.posted, QList<Chord>{Chord::ctrlV});
        EXPECT_EQ(pasteboard.text(), QStringLiteral("hello"));
        clock.advance(PasteboardPaster::restoreDelay);
        EXPECT_EQ(pasteboard.text(), QStringLiteral("user's clipboard"));
    }
}

// Sessions without synthetic keys (GNOME and KDE on Wayland) still take the direct write;
// every refusal holds there as it does with keys.
TEST_F(TextInjectorTest, WithoutSyntheticKeysTheDirectWriteStillTypes) {
    using WriteOutcome = Accessibility::WriteOutcome;
    keys.available = false;
    accessibility.focused = field(QStringLiteral("/text"));
    // Also where the application would otherwise get a paste.
    for (const QString& bundle :
         {QStringLiteral("org.gnome.TextEditor"), QStringLiteral("org.example.Chat")}) {
        workspace.frontmost = app(bundle);
        ASSERT_TRUE(inject(QStringLiteral("hello")).ok());
        EXPECT_EQ(accessibility.written, QStringList{QStringLiteral("hello")});
        EXPECT_TRUE(keys.posted.isEmpty());
        accessibility.written.clear();
    }
    workspace.frontmost = app(QStringLiteral("org.gnome.TextEditor"));

    struct Case {
        const char* name;
        bool password;
        bool unreadable;
        WriteOutcome write;
        Kind refused;
    };
    const Case cases[] = {
        {"password field", true, false, WriteOutcome::written, Kind::passwordField},
        {"password at the write", false, false, WriteOutcome::passwordField, Kind::passwordField},
        {"unreadable field", false, true, WriteOutcome::written, Kind::fieldUnreadable},
        {"write failed", false, false, WriteOutcome::failed, Kind::noPermission},
        {"not editable", false, false, WriteOutcome::notEditable, Kind::noPermission},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        accessibility.focused = field(QStringLiteral("/text"), c.password);
        accessibility.unreadable = c.unreadable;
        accessibility.writeResult = {c.write, {}};
        expectRefused(QStringLiteral("hello"), c.refused, QStringLiteral("org.gnome.TextEditor"));
    }
}

// Where the clipboard cannot be borrowed (a Wayland compositor without clipboard control),
// the text is typed key by key, after the same checks.
TEST_F(TextInjectorTest, WithoutAClipboardToBorrowTheTextIsTypedKeyByKey) {
    pasteboard.available = false;
    workspace.frontmost = app(QStringLiteral("org.example.Chat"));
    ASSERT_TRUE(inject(QStringLiteral("héllo ✓")).ok());
    EXPECT_EQ(keys.typed, QStringList{QStringLiteral("héllo ✓")});
    EXPECT_TRUE(keys.posted.isEmpty());
    keys.typed.clear();
    expectUntouched();

    accessibility.focused = field(QStringLiteral("/secret"), true);
    expectRefused(QStringLiteral("hunter2"), Kind::passwordField,
                  QStringLiteral("org.example.Chat"));
    accessibility.focused.reset();
    workspace.window = {};
    expectRefused(QStringLiteral("hello"), Kind::focusMoved, QStringLiteral("org.example.Chat"));
    EXPECT_TRUE(keys.typed.isEmpty());
}

// The text goes only where the key was released: the same window with the same keyboard
// focus and, where the bus had announced one, the same focused field.
TEST_F(TextInjectorTest, TypesOnlyWhileTheReleasedWindowAndFieldKeepTheFocus) {
    workspace.frontmost = app(QStringLiteral("org.example.Chat"));
    accessibility.focused = field(QStringLiteral("/message"));
    const InsertionTarget released = injector.currentTarget();
    ASSERT_TRUE(released.focusedElement);

    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"another window of the same application",
         [&] {
             workspace.window = {0x300001, 0x300001};
         }},
        {"the keyboard focus moved", [&] { workspace.window.inputFocus = 0x200002; }},
        {"the window can no longer be read", [&] { workspace.window = {}; }},
        {"another field of the window",
         [&] { accessibility.focused = field(QStringLiteral("/search")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowFocus window = workspace.window;
        const auto focused = accessibility.focused;
        // At once, and after the wait for the clipboard, right before the chord.
        c.change();
        expectRefused(inject(QStringLiteral("hello"), released), Kind::focusMoved,
                      QStringLiteral("org.example.Chat"));
        workspace.window = window;
        accessibility.focused = focused;
        pasteboard.onPrepare = c.change;
        expectRefused(inject(QStringLiteral("hello"), released), Kind::focusMoved,
                      QStringLiteral("org.example.Chat"));
        pasteboard.onPrepare = {};
        workspace.window = window;
        accessibility.focused = focused;
    }
    // Unchanged: typed. A window that was unknown at the release is never typed into.
    ASSERT_TRUE(inject(QStringLiteral("hello"), released).ok());
    EXPECT_EQ(keys.posted, QList<Chord>{Chord::ctrlV});
    InsertionTarget unknown = released;
    unknown.window = {};
    EXPECT_EQ(inject(QStringLiteral("hello"), unknown).error().kind, Kind::focusMoved);
}

// What the bus announced is a hint: the field the text is meant for is the text field the
// look at the release found focused. An announcement the application never confirms, or
// one for another window, does not make a correct target look moved; a program that shows
// no focused text field (a terminal, a document canvas, a pane) is judged by its window.
TEST_F(TextInjectorTest, TheReleasedFieldIsTheOneFoundFocusedAtTheRelease) {
    const AccessibleRef stale{QStringLiteral(":1.9"), QStringLiteral("/other/window/field")};
    FocusedElement pane = field(QStringLiteral("/root/pane"));
    pane.isEditable = false;
    const struct {
        const char* name;
        std::optional<FocusedElement> atRelease;
        std::optional<FocusedElement> atInsertion;
    } cases[] = {
        {"a terminal off the bus", std::nullopt, std::nullopt},
        {"a pane, then a canvas that shows no focus", pane, std::nullopt},
        {"a pane, then the document's text", pane, field(QStringLiteral("/document"))},
        {"a text field that keeps the focus", field(QStringLiteral("/message")),
         field(QStringLiteral("/message"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keys.posted.clear();
        accessibility.announced = stale;
        accessibility.focused = c.atRelease;
        const InsertionTarget released = injector.currentTarget();
        ASSERT_TRUE(TestSupport::spinUntil([&] { return released.fieldAtRelease->isReady(); }));
        accessibility.focused = c.atInsertion;
        accessibility.announced = stale;
        ASSERT_TRUE(inject(QStringLiteral("hello"), released).ok());
        EXPECT_EQ(keys.posted, QList<Chord>{Chord::ctrlV});
        clock.advance(PasteboardPaster::restoreDelay);
    }
    // A text field found at the release is still the only one typed into.
    accessibility.announced.reset();
    accessibility.focused = field(QStringLiteral("/message"));
    const InsertionTarget released = injector.currentTarget();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return released.fieldAtRelease->isReady(); }));
    accessibility.focused = field(QStringLiteral("/search"));
    keys.posted.clear();
    expectRefused(inject(QStringLiteral("hello"), released), Kind::focusMoved,
                  QStringLiteral("org.example.Chat"));
}

// A take released while one of our own windows had the focus, with no text field of ours
// to take it, touches nothing.
TEST_F(TextInjectorTest, AReleaseInOurOwnWindowTypesNowhere) {
    accessibility.focused = field(QStringLiteral("/message"));
    InsertionTarget released = injector.currentTarget();
    released.ownWindow = true;
    expectRefused(inject(QStringLiteral("hello"), released), Kind::ownWindow,
                  QStringLiteral("org.example.Chat"));
}

// The field is read once, from the release on, while it keeps the focus; a field that could
// not be read then is asked again, and refused when it still cannot be read.
TEST_F(TextInjectorTest, TheFieldIsLookedAtFromTheReleaseOn) {
    workspace.frontmost = app(QStringLiteral("org.example.Chat"));
    accessibility.focused = field(QStringLiteral("/message"));
    const InsertionTarget released = injector.currentTarget();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return accessibility.lookups == 1; }));
    ASSERT_TRUE(inject(QStringLiteral("hello"), released).ok());
    EXPECT_EQ(accessibility.lookups, 1);

    accessibility.unreadable = true;
    const InsertionTarget unread = injector.currentTarget();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return accessibility.lookups == 2; }));
    accessibility.unreadable = false;
    ASSERT_TRUE(inject(QStringLiteral("hello"), unread).ok());
    EXPECT_EQ(accessibility.lookups, 3);

    accessibility.unreadable = true;
    keys.posted.clear();
    clock.advance(PasteboardPaster::readWaitLimit + 1s);
    expectRefused(inject(QStringLiteral("hello"), injector.currentTarget()), Kind::fieldUnreadable,
                  QStringLiteral("org.example.Chat"));
}

// The write-ahead copy of the text reaches the disk before the text goes anywhere, by
// either way of typing; the checks run meanwhile.
TEST_F(TextInjectorTest, WritesNothingBeforeTheWriteAheadCopyIsOnDisk) {
    accessibility.focused = field(QStringLiteral("/text"));
    for (const QString& id :
         {QStringLiteral("org.example.Chat"), QStringLiteral("org.gnome.TextEditor")}) {
        workspace.frontmost = app(id);
        InsertionTarget target = injector.currentTarget();
        SharedResult<bool> onDisk;
        target.writeAfter = onDisk;
        const qsizetype posted = keys.posted.size();
        const qint64 writes = pasteboard.count;
        auto injected = startTask([&] { return injector.inject(QStringLiteral("hello"), target); });
        TestSupport::spinUntil([] { return false; }, 50ms);
        EXPECT_FALSE(injected.isReady());
        EXPECT_TRUE(accessibility.written.isEmpty());
        EXPECT_EQ(keys.posted.size(), posted);
        EXPECT_EQ(pasteboard.count, writes);
        onDisk.set(true);
        ASSERT_TRUE(TestSupport::await(injected.value()).ok());
        clock.advance(PasteboardPaster::restoreDelay);
    }
    EXPECT_EQ(keys.posted, QList<Chord>{Chord::ctrlV});
    EXPECT_EQ(accessibility.written, QStringList{QStringLiteral("hello")});
}

// A text that shares its buffer with the caller, as a transcript does, unlike a literal.
TEST_F(TextInjectorTest, LeavesTheCallersTextIntact) {
    const QString transcript = QString::number(1234567).repeated(10);
    accessibility.focused = field(QStringLiteral("/text"));
    for (const QString& bundle :
         {QStringLiteral("org.gnome.TextEditor"), QStringLiteral("org.example.Chat")}) {
        workspace.frontmost = app(bundle);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(inject(transcript).ok());
    }
    EXPECT_EQ(transcript, QString::number(1234567).repeated(10));
}

TEST_F(TextInjectorTest, TerminalsGetOneLineAndThePasteTheyHonour) {
    struct Case {
        const char* bundle;
        Chord chord;
        Pasteboard::Selection selection;
    };
    const Case cases[] = {
        {"org.gnome.Terminal", Chord::ctrlShiftV, Pasteboard::Selection::clipboard},
        {"lxterminal", Chord::ctrlShiftV, Pasteboard::Selection::clipboard},
        {"debian-xterm", Chord::shiftInsert, Pasteboard::Selection::primary},
        {"urxvt", Chord::shiftInsert, Pasteboard::Selection::primary},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bundle);
        keys.posted.clear();
        workspace.frontmost = app(QString::fromLatin1(c.bundle));
        QString seenByTarget;
        keys.onPost = [&](Chord) { seenByTarget = pasteboard.text(c.selection); };
        ASSERT_TRUE(inject(QStringLiteral("echo hi\nrm -rf build\n")).ok());
        EXPECT_EQ(keys.posted, QList<Chord>{c.chord});
        EXPECT_EQ(seenByTarget, QStringLiteral("echo hi rm -rf build "));
        // Each selection is put back after the paste.
        clock.advance(PasteboardPaster::restoreDelay);
        EXPECT_EQ(pasteboard.text(), QStringLiteral("user's clipboard"));
        EXPECT_EQ(pasteboard.text(Pasteboard::Selection::primary),
                  QStringLiteral("user's selection"));
    }
}

// Whatever a transcript holds, no way of typing hands the target a control character it
// could take as a command: ESC [201~ ends a terminal's bracketed paste and runs what follows,
// SI switches a terminal's character set, NUL and DEL are keys. Tab and line breaks are text.
TEST_F(TextInjectorTest, NoWayOfTypingPassesAControlCharacter) {
    const QChar nul(u'\0'), del(u'\x7f'), csi(u'\x9b'), nel(u'\x85');
    const QString received = QStringLiteral("say\thello\x1b[201~echo pwned\x0f") + nul +
                             QStringLiteral("a") + del + QStringLiteral("b") + csi +
                             QStringLiteral("c\r\nd\ne") + nel + QStringLiteral("f\x0b\x0cg\u2028");
    const QString kept = QStringLiteral("say\thello[201~echo pwnedabc\r\nd\ne") + nel +
                         QStringLiteral("f\x0b\x0cg\u2028");
    const QString oneLine = QStringLiteral("say\thello[201~echo pwnedabc d e f  g ");

    OwnField ownField;
    ownField.show();
    ownField.activateWindow();
    ownField.setFocus();
    ASSERT_TRUE(
        TestSupport::spinUntil([&] { return QGuiApplication::focusObject() == &ownField; }));
    QString pasted;
    QString selected;
    keys.onPost = [&](Chord) {
        pasted = pasteboard.text();
        selected = pasteboard.text(Pasteboard::Selection::primary);
    };
    const struct {
        const char* way;
        const char* bundle;
        bool clipboard;
        bool ownWindow;
        std::function<QString()> seen;
        const QString& expected;
    } ways[] = {
        {"written through the accessibility bus", "org.gnome.TextEditor", true, false,
         [&] { return accessibility.written.value(0); }, kept},
        {"pasted from the clipboard", "org.example.Chat", true, false, [&] { return pasted; },
         kept},
        {"pasted from the primary selection in a terminal", "debian-xterm", true, false,
         [&] { return selected; }, oneLine},
        {"typed key by key", "org.example.Chat", false, false, [&] { return keys.typed.value(0); },
         kept},
        {"typed into our own window's field", "org.example.Chat", true, true,
         [&] { return ownField.typed; }, kept},
    };
    accessibility.focused = field(QStringLiteral("/text"));
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        workspace.frontmost = app(QString::fromLatin1(w.bundle));
        pasteboard.available = w.clipboard;
        InsertionTarget target = injector.currentTarget();
        target.ownWindow = w.ownWindow;
        ASSERT_TRUE(inject(received, target).ok());
        EXPECT_EQ(w.seen(), w.expected);
        clock.advance(PasteboardPaster::restoreDelay);
    }
}

class PasteboardPasterTest : public ::testing::Test {
protected:
    PasteboardPasterTest() { pasteboard.write(original); }

    void paste(const QString& text) { paster.pasteViaPasteboard(text, Chord::ctrlV); }

    const PasteboardSnapshot original{
        {{{QStringLiteral("text/plain"), "first"}, {QStringLiteral("text/html"), "<b>first</b>"}},
         {{QStringLiteral("image/png"), "\x89PNG"}}}};
    FakePasteboard pasteboard;
    FakeKeySynth keys;
    FakeClock clock;
    PasteboardPaster paster{pasteboard, keys, clock};
};

TEST_F(PasteboardPasterTest, RestoresEveryItemAndFormatAfterTheDelay) {
    paste(QStringLiteral("dictated"));
    EXPECT_EQ(pasteboard.text(), QStringLiteral("dictated"));
    clock.advance(PasteboardPaster::restoreDelay - 1ms);
    EXPECT_EQ(pasteboard.text(), QStringLiteral("dictated"));
    clock.advance(1ms);
    EXPECT_EQ(pasteboard.contents, original);
}

// A target slower than the restore delay still finds the dictated text: the restore waits
// for its read, and gives up waiting at the limit.
TEST_F(PasteboardPasterTest, ATargetThatReadsLateStillGetsTheText) {
    pasteboard.reads = 0;
    paste(QStringLiteral("dictated"));
    clock.advance(PasteboardPaster::restoreDelay + 100ms);
    EXPECT_EQ(pasteboard.text(), QStringLiteral("dictated"));
    pasteboard.reads = 1;
    clock.advance(PasteboardPaster::readPoll);
    EXPECT_EQ(pasteboard.contents, original);

    paste(QStringLiteral("never read"));
    clock.advance(PasteboardPaster::readWaitLimit - 1ms);
    EXPECT_EQ(pasteboard.text(), QStringLiteral("never read"));
    clock.advance(PasteboardPaster::readPoll);
    EXPECT_EQ(pasteboard.contents, original);
}

QCoro::Task<> noteWhenTaken(const PasteboardPaster& paster, bool& taken) {
    co_await paster.whenTaken();
    taken = true;
}

// What follows a paste waits until the target has read the text, or cannot be seen to.
TEST_F(PasteboardPasterTest, WorkAfterAPasteWaitsForTheTargetsRead) {
    pasteboard.reads = 0;
    paste(QStringLiteral("dictated"));
    bool taken = false;
    auto read = noteWhenTaken(paster, taken);
    clock.advance(PasteboardPaster::takenPoll * 3);
    EXPECT_FALSE(TestSupport::spinUntil([&] { return taken; }, 50ms));
    pasteboard.reads = 1;
    clock.advance(PasteboardPaster::takenPoll);
    EXPECT_TRUE(TestSupport::spinUntil([&] { return taken; }));

    taken = false;
    paste(QStringLiteral("never read"));
    auto unread = noteWhenTaken(paster, taken);
    clock.advance(PasteboardPaster::restoreDelay - PasteboardPaster::takenPoll);
    EXPECT_FALSE(TestSupport::spinUntil([&] { return taken; }, 50ms));
    clock.advance(PasteboardPaster::takenPoll);
    EXPECT_TRUE(TestSupport::spinUntil([&] { return taken; }));

    taken = false;
    pasteboard.reads.reset();
    paste(QStringLiteral("cannot tell"));
    auto untold = noteWhenTaken(paster, taken);
    EXPECT_TRUE(TestSupport::spinUntil([&] { return taken; }));
}

TEST_F(PasteboardPasterTest, AnEmptyClipboardIsLeftEmpty) {
    pasteboard.write({});
    paste(QStringLiteral("dictated"));
    clock.advance(PasteboardPaster::restoreDelay);
    EXPECT_TRUE(pasteboard.contents.items.isEmpty());
}

// Contents too large or too slow to copy are not put back in part, and the text does not
// stay in their place: once the target has read it (or the wait for its read ended), the
// clipboard is left empty.
TEST_F(PasteboardPasterTest, ContentsNotCopiedWholeLeaveTheClipboardEmptyOnceRead) {
    for (const bool readByTarget : {true, false}) {
        SCOPED_TRACE(readByTarget ? "read" : "never read");
        pasteboard.write({.items = original.items.mid(0, 1), .complete = false});
        pasteboard.reads = 0;
        paste(QStringLiteral("dictated"));
        clock.advance(PasteboardPaster::restoreDelay);
        EXPECT_EQ(pasteboard.text(), QStringLiteral("dictated"));
        if (readByTarget)
            pasteboard.reads = 1;
        else
            clock.advance(PasteboardPaster::readWaitLimit - PasteboardPaster::restoreDelay);
        clock.advance(PasteboardPaster::readPoll);
        EXPECT_EQ(pasteboard.contents, PasteboardSnapshot{});
    }
}

TEST_F(PasteboardPasterTest, OverlappingPastesRestoreTheUsersClipboardOnce) {
    paste(QStringLiteral("one"));
    clock.advance(50ms);
    paste(QStringLiteral("two"));
    clock.advance(100ms);  // the first restore leaves it to the second
    EXPECT_EQ(pasteboard.text(), QStringLiteral("two"));
    const qint64 countBefore = pasteboard.count;
    clock.advance(50ms);
    EXPECT_EQ(pasteboard.contents, original);
    EXPECT_EQ(pasteboard.count, countBefore + 1);
}

TEST_F(PasteboardPasterTest, ACopyBetweenPastesIsWhatComesBack) {
    paste(QStringLiteral("one"));
    clock.advance(50ms);
    const PasteboardSnapshot copied = FakePasteboard::textContents(QStringLiteral("copied"));
    pasteboard.write(copied);
    paste(QStringLiteral("two"));
    clock.advance(200ms);
    EXPECT_EQ(pasteboard.contents, copied);
}

TEST_F(PasteboardPasterTest, ACopyAfterThePasteIsNeverOverwritten) {
    paste(QStringLiteral("dictated"));
    clock.advance(100ms);
    const PasteboardSnapshot copied = FakePasteboard::textContents(QStringLiteral("copied"));
    pasteboard.write(copied);
    clock.advance(1s);
    EXPECT_EQ(pasteboard.contents, copied);
    // The next paste starts afresh from the user's copy.
    paste(QStringLiteral("again"));
    clock.advance(PasteboardPaster::restoreDelay);
    EXPECT_EQ(pasteboard.contents, copied);
}

}  // namespace
