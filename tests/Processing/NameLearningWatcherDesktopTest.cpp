// The watcher against a real Qt field over the accessibility bus of the test desktop: the
// text is typed by the injector, the test edits it the way the user would, and the watcher
// reads it back.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "Platform/Speech/SpellChecker.h"
#include "Platform/UserDefaults.h"
#include "Processing/NameLearningWatcher.h"
#include "Processing/VocabularyService.h"
#include "Settings/SettingsStore.h"
#include "harness/LogCapture.h"
#include "harness/TestSupport.h"
#include "harness/desktop/DesktopProgram.h"
#include "harness/desktop/EditorDesktopFixture.h"

namespace {

using namespace std::chrono_literals;

// An application the injector writes into over the accessibility bus.
const QString kEditorApp = QStringLiteral("org.gnome.TextEditor");
const QString kPasted = QStringLiteral("please call jon tomorrow");

class NameLearningWatcherDesktopTest : public EditorDesktopFixture {
protected:
    // Types the take after "Note: " and lets the watch anchor.
    void typeAndWatch() {
        startEditor({"--app-id", kEditorApp, "--text", "Note: "});
        ASSERT_TRUE(TestSupport::await(layers.injector.inject(kPasted)).ok());
        ASSERT_EQ(editor->waitForText("Note: " + kPasted), "Note: " + kPasted);
        startWatch();
        ASSERT_TRUE(TestSupport::spinUntil([&] { return watcher.isWatching(); }, 5s))
            << log.lines().filter("[learn]").join('\n').toStdString();
    }
    // The watch starts from the event loop; then its settle time passes.
    void startWatch() {
        watcher.start(kPasted);
        QCoreApplication::processEvents();
        clock.advance(400ms);
    }
    void readBack() {
        QSignalSpy finished(&watcher, &NameLearningWatcher::readBackFinished);
        clock.advance(12s);
        ASSERT_TRUE(TestSupport::spinUntil([&] { return finished.count() == 1; }, 5s));
    }

    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath("defaults.json")};
    SettingsStore settings{defaults};
    VocabularyService vocabulary{defaults, clock};
    QStringList pills;
    LogCapture log;
    NameLearningWatcher watcher{{
        .settings = settings,
        .vocabulary = vocabulary,
        .spellChecker = SpellChecker::shared(),
        .workspace = layers.workspace,
        .accessibility = layers.accessibility,
        .secureInput = layers.secureInput,
        .clock = clock,
        .accessibilityTrusted = [] { return true; },
        .showLearnedTerm = [this](const QString& term, std::function<void()>) { pills << term; },
    }};
};

TEST_F(NameLearningWatcherDesktopTest, LearnsTheNameTheUserCorrectedInTheField) {
    ASSERT_NO_FATAL_FAILURE(typeAndWatch());
    ASSERT_TRUE(editor->setText("Note: please call Jahn tomorrow", 31));
    // An idle application lets the spell checker's dictionary go before the read-back.
    SpellChecker::shared().release();
    ASSERT_NO_FATAL_FAILURE(readBack());
    EXPECT_TRUE(vocabulary.terms().contains("Jahn"));
    EXPECT_EQ(pills, QStringList{"Jahn"});
    EXPECT_EQ(log.count("[learn] learned a term from a correction (4 chars)"), 1);
}

TEST_F(NameLearningWatcherDesktopTest, AFieldEditedElsewhereTeachesNothing) {
    ASSERT_NO_FATAL_FAILURE(typeAndWatch());
    // A paragraph written before ours moves it out of the anchored stretch.
    const QString moved = QStringLiteral(
        "Dear team, here is the plan for the week ahead, with the notes of the meeting below. "
        "Note: please call Jahn tomorrow");
    ASSERT_TRUE(editor->setText(moved, int(moved.size())));
    ASSERT_NO_FATAL_FAILURE(readBack());
    EXPECT_FALSE(vocabulary.terms().contains("Jahn"));
    EXPECT_TRUE(pills.isEmpty());
}

TEST_F(NameLearningWatcherDesktopTest, APasswordFieldIsNeverRead) {
    startEditor({"--app-id", kEditorApp, "--password", "--text", "hunter2 " + kPasted});
    startWatch();
    ASSERT_TRUE(TestSupport::spinUntil(
        [&] { return log.count("[learn] not watching — a secure field") == 1; }, 5s));
    EXPECT_FALSE(watcher.isWatching());
    // The layer itself refuses every read of the field.
    const FocusLookup focus = TestSupport::await(layers.accessibility.focusedElement());
    ASSERT_EQ(focus.outcome, FocusLookup::Outcome::found);
    EXPECT_TRUE(focus.element.isPassword);
    const AccessibleRef field = focus.element.ref;
    EXPECT_FALSE(TestSupport::await(layers.accessibility.selectedTextRange(field)));
    EXPECT_FALSE(TestSupport::await(layers.accessibility.characterCount(field)));
    EXPECT_FALSE(TestSupport::await(layers.accessibility.stringForRange(field, {0, 7})));
}

// Qt counts UTF-16 code units on the bus already; the reads keep them as they are, also
// past characters outside the Basic Multilingual Plane.
TEST_F(NameLearningWatcherDesktopTest, ReadsRangesInUtf16CodeUnits) {
    const QString text = QStringLiteral("😀 café jon");
    startEditor({"--app-id", kEditorApp, "--text", text});
    const FocusLookup focus = TestSupport::await(layers.accessibility.focusedElement());
    ASSERT_EQ(focus.outcome, FocusLookup::Outcome::found);
    const AccessibleRef field = focus.element.ref;
    const auto cursor = TestSupport::await(layers.accessibility.selectedTextRange(field));
    ASSERT_TRUE(cursor);
    EXPECT_EQ(*cursor, (Accessibility::TextRange{int(text.size()), 0}));
    EXPECT_EQ(TestSupport::await(layers.accessibility.characterCount(field)), int(text.size()));
    EXPECT_EQ(TestSupport::await(layers.accessibility.stringForRange(field, {3, 4})), "café");
    EXPECT_EQ(TestSupport::await(layers.accessibility.stringForRange(field, {0, 2})), "😀");
    EXPECT_FALSE(TestSupport::await(layers.accessibility.stringForRange(field, {8, 4})));
}

// A GTK field counts characters (code points) on the bus: the reads convert them, so that a
// character outside the Basic Multilingual Plane takes two units as in Qt.
TEST_F(NameLearningWatcherDesktopTest, ConvertsCharacterOffsetsOfAGtkField) {
    const QString text = QStringLiteral("😀 café jon");
    DesktopProgram dialog(QStringLiteral("zenity"),
                          {QStringLiteral("--entry"), QStringLiteral("--entry-text"), text});
    ASSERT_TRUE(dialog.waitUntilFrontmost(layers.workspace, QStringLiteral("zenity")));
    std::optional<AccessibleRef> field;
    ASSERT_TRUE(TestSupport::spinUntil([&] {
        const FocusLookup focus = TestSupport::await(layers.accessibility.focusedElement());
        if (focus.outcome == FocusLookup::Outcome::found && focus.element.isEditable)
            field = focus.element.ref;
        return field.has_value();
    }));
    EXPECT_EQ(TestSupport::await(layers.accessibility.characterCount(*field)), int(text.size()));
    EXPECT_EQ(TestSupport::await(layers.accessibility.stringForRange(*field, {3, 4})), "café");
    EXPECT_EQ(TestSupport::await(layers.accessibility.stringForRange(*field, {0, 2})), "😀");
    EXPECT_EQ(TestSupport::await(layers.accessibility.stringForRange(*field, {8, 3})), "jon");
    // Half of a surrogate pair is no text.
    EXPECT_FALSE(TestSupport::await(layers.accessibility.stringForRange(*field, {1, 2})));
    const auto cursor = TestSupport::await(layers.accessibility.selectedTextRange(*field));
    ASSERT_TRUE(cursor);
    // GTK selects the entry's text when the dialog opens.
    EXPECT_TRUE(*cursor == (Accessibility::TextRange{0, int(text.size())}) ||
                *cursor == (Accessibility::TextRange{int(text.size()), 0}))
        << cursor->location << " " << cursor->length;
}

}  // namespace
