#include <gtest/gtest.h>

#include "Devices/TextInjector.h"
#include "support/FakeClock.h"
#include "support/FakeDesktop.h"
#include "support/TestSupport.h"

namespace {

using Kind = TextInjector::InjectError::Kind;
using Chord = KeySynth::Chord;
using namespace std::chrono_literals;

RunningApplication app(const QString& id) {
    return {id, id, 4242};
}

FocusedElement passwordField() {
    FocusedElement field;
    field.role = QStringLiteral("password text");
    field.isPassword = true;
    field.isEditable = true;
    return field;
}

class TextInjectorTest : public ::testing::Test {
protected:
    TextInjectorTest() {
        pasteboard.write(FakePasteboard::textContents(QStringLiteral("user's clipboard")));
        workspace.frontmost = app(QStringLiteral("org.example.Chat"));
    }

    Result<void, TextInjector::InjectError> inject(const QString& text) {
        return TestSupport::await(injector.inject(text));
    }
    void expectRefused(const QString& text, Kind kind, const QString& bundle) {
        const auto result = inject(text);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, kind);
        EXPECT_EQ(result.error().bundle, bundle);
        EXPECT_FALSE(result.error().message().isEmpty());
        expectUntouched();
    }
    void expectUntouched() {
        EXPECT_TRUE(accessibility.written.isEmpty());
        EXPECT_TRUE(keys.posted.isEmpty());
        EXPECT_EQ(pasteboard.text(), QStringLiteral("user's clipboard"));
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
    expectRefused(QStringLiteral("hello"), Kind::noPermission, QString());

    keys.available = true;
    secureInput.active = true;
    expectRefused(QStringLiteral("hello"), Kind::secureInput, QStringLiteral("org.example.Chat"));
    workspace.frontmost.reset();
    expectRefused(QStringLiteral("hello"), Kind::secureInput, QString());

    secureInput.active = false;
    workspace.frontmost = app(QStringLiteral("com.bitwarden.desktop"));
    expectRefused(QStringLiteral("hello"), Kind::refusedForBundle,
                  QStringLiteral("com.bitwarden.desktop"));
}

TEST_F(TextInjectorTest, NeverTypesIntoAPasswordField) {
    // A direct-write target reports the field itself; a paste target is asked first.
    workspace.frontmost = app(QStringLiteral("org.gnome.TextEditor"));
    accessibility.writeResult = {Accessibility::WriteOutcome::passwordField, {}};
    expectRefused(QStringLiteral("hunter2"), Kind::passwordField,
                  QStringLiteral("org.gnome.TextEditor"));

    workspace.frontmost = app(QStringLiteral("firefox"));
    accessibility.focused = passwordField();
    expectRefused(QStringLiteral("hunter2"), Kind::passwordField, QStringLiteral("firefox"));
    clock.advance(1s);
    EXPECT_EQ(pasteboard.text(), QStringLiteral("user's clipboard"));
}

TEST_F(TextInjectorTest, WritesDirectlyWhereTheApplicationAllows) {
    workspace.frontmost = app(QStringLiteral("org.gnome.TextEditor"));
    ASSERT_TRUE(inject(QStringLiteral(" ")).ok());  // a blank is text
    EXPECT_EQ(accessibility.written, QStringList{QStringLiteral(" ")});
    EXPECT_EQ(accessibility.queriedProcessIds, QList<qint64>{4242});
    EXPECT_TRUE(keys.posted.isEmpty());
    EXPECT_EQ(pasteboard.count, 1);
}

TEST_F(TextInjectorTest, FallsBackToPasteWhenTheDirectWriteFails) {
    workspace.frontmost = app(QStringLiteral("org.gnome.TextEditor"));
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

// A text that shares its buffer with the caller, as a transcript does, unlike a literal.
TEST_F(TextInjectorTest, LeavesTheCallersTextIntact) {
    const QString transcript = QString::number(1234567).repeated(10);
    for (const QString& bundle :
         {QStringLiteral("org.gnome.TextEditor"), QStringLiteral("org.example.Chat")}) {
        workspace.frontmost = app(bundle);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(inject(transcript).ok());
    }
    EXPECT_EQ(transcript, QString::number(1234567).repeated(10));
}

TEST_F(TextInjectorTest, TerminalsGetOneLineAndTheirOwnPasteChord) {
    workspace.frontmost = app(QStringLiteral("org.gnome.Terminal"));
    QString seenByTarget;
    keys.onPost = [&](Chord) { seenByTarget = pasteboard.text(); };
    ASSERT_TRUE(inject(QStringLiteral("echo hi\nrm -rf build\n")).ok());
    EXPECT_EQ(keys.posted, QList<Chord>{Chord::ctrlShiftV});
    EXPECT_EQ(seenByTarget, QStringLiteral("echo hi rm -rf build "));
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

TEST_F(PasteboardPasterTest, AnEmptyClipboardIsLeftEmpty) {
    pasteboard.write({});
    paste(QStringLiteral("dictated"));
    clock.advance(PasteboardPaster::restoreDelay);
    EXPECT_TRUE(pasteboard.contents.items.isEmpty());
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
