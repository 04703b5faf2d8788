#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "Platform/Speech/SpellChecker.h"
#include "Platform/UserDefaults.h"
#include "Processing/NameLearningWatcher.h"
#include "Processing/VocabularyService.h"
#include "Settings/SettingsStore.h"
#include "harness/LogCapture.h"
#include "harness/TestSupport.h"
#include "harness/fakes/FakeClock.h"
#include "harness/fakes/FakeDesktop.h"

namespace {

using namespace std::chrono_literals;
using TextRange = Accessibility::TextRange;

const QString kPasted = QStringLiteral("please call jon tomorrow");

// The watcher over fakes of the desktop: a field in the frontmost application that holds
// "Note: " and the typed text, the caret after it. The spell checker's dictionary is loaded
// first, so that a read-back finishes within the events that follow the time it is due.
struct World {
    World() {
        TestSupport::await(SpellChecker::shared().whenLoaded());
        workspace.frontmost = RunningApplication{"org.example.Notes", "Notes", 4242};
        FocusedElement field;
        field.ref = {":1.7", "/org/a11y/atspi/accessible/12"};
        field.role = "text";
        field.isEditable = true;
        accessibility.focused = field;
        type(QStringLiteral("Note: ") + kPasted);
    }

    void type(const QString& text) {
        accessibility.fieldText = text;
        accessibility.cursor = TextRange{int(text.size()), 0};
    }
    void advance(std::chrono::milliseconds by) {
        // The watch's steps are posted tasks: let them run before and after the time moves.
        QCoreApplication::processEvents();
        clock.advance(by);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    void startAndAnchor(const QString& pasted = kPasted) {
        watcher.start(pasted);
        advance(400ms);
    }
    bool logged(const QString& reason) {
        return log.count(QStringLiteral("[learn] not watching — ") + reason) == 1;
    }

    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath("defaults.json")};
    SettingsStore settings{defaults};
    FakeClock clock;
    VocabularyService vocabulary{defaults, clock};
    FakeWorkspace workspace;
    FakeAccessibility accessibility;
    FakeSecureInput secureInput;
    bool trusted = true;
    QStringList pills;
    std::function<void()> undo;
    LogCapture log;
    NameLearningWatcher watcher{{
        .settings = settings,
        .vocabulary = vocabulary,
        .spellChecker = SpellChecker::shared(),
        .workspace = workspace,
        .accessibility = accessibility,
        .secureInput = secureInput,
        .clock = clock,
        .accessibilityTrusted = [this] { return trusted; },
        .showLearnedTerm =
            [this](const QString& term, std::function<void()> onUndo) {
                pills << term;
                undo = std::move(onUndo);
            },
    }};
};

class NameLearningWatcherTest : public testing::Test, public World {};

TEST_F(NameLearningWatcherTest, LearnsTheNameTheUserFixedAndUndoDeclinesIt) {
    startAndAnchor();
    EXPECT_TRUE(watcher.isWatching());
    EXPECT_EQ(log.count("[learn] watching 12.000000s of this field"), 1);
    type(QStringLiteral("Note: please call Jahn tomorrow"));
    advance(12s);
    EXPECT_FALSE(watcher.isWatching());
    EXPECT_TRUE(vocabulary.terms().contains("Jahn"));
    EXPECT_EQ(pills, QStringList{"Jahn"});
    EXPECT_EQ(log.count("[learn] learned a term from a correction (4 chars)"), 1);
    // No line carries the field's text.
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains("Jahn") || line.contains("tomorrow")) << line.toStdString();

    undo();
    EXPECT_FALSE(vocabulary.terms().contains("Jahn"));
    // The same correction later is not learned again.
    type(QStringLiteral("Note: ") + kPasted);
    startAndAnchor();
    type(QStringLiteral("Note: please call Jahn tomorrow"));
    advance(12s);
    EXPECT_FALSE(vocabulary.terms().contains("Jahn"));
    EXPECT_TRUE(logged("nothing in the edit to learn"));
}

TEST(NameLearningWatcher, RefusalsBeforeTheWatchAreLogged) {
    struct Case {
        const char* reason;
        std::function<void(World&)> arrange;
        QString pasted = kPasted;
    };
    const Case cases[] = {
        {"the take is one word", [](auto&) {}, QStringLiteral("hello")},
        {"the take is long", [](auto&) {}, QString(4001, QLatin1Char('a'))},
        {"no frontmost app", [](auto& t) { t.workspace.frontmost.reset(); }},
        {"no Accessibility permission", [](auto& t) { t.trusted = false; }},
        {"Secure Input is on", [](auto& t) { t.secureInput.active = true; }},
        {"no focused element", [](auto& t) { t.accessibility.focused.reset(); }},
        {"a secure field",
         [](auto& t) {
             t.accessibility.focused->isPassword = true;
             t.accessibility.fieldIsPassword = true;
         }},
        {"the field does not report a cursor", [](auto& t) { t.accessibility.cursor.reset(); }},
        {"the cursor is a selection",
         [](auto& t) {
             t.accessibility.cursor = TextRange{6, 4};
         }},
        {"the cursor sits before the end of our text",
         [](auto& t) {
             t.accessibility.cursor = TextRange{3, 0};
         }},
        {"the range does not hold what we wrote",
         [](auto& t) { t.type(QStringLiteral("Note: please call jon tomorrow!")); }},
    };
    for (const Case& c : cases) {
        World w;
        c.arrange(w);
        w.startAndAnchor(c.pasted);
        EXPECT_TRUE(w.logged(QString::fromUtf8(c.reason))) << c.reason;
        EXPECT_FALSE(w.watcher.isWatching()) << c.reason;
        // Nothing of a password field is read.
        if (std::string_view(c.reason) == "a secure field") {
            EXPECT_EQ(w.accessibility.rangeReads, 0);
        }
    }
}

TEST_F(NameLearningWatcherTest, AppSwitchDuringTheSettleEndsTheWatch) {
    watcher.start(kPasted);
    workspace.activate(RunningApplication{"org.example.Other", "Other", 77});
    advance(400ms);
    EXPECT_TRUE(logged("the user moved to another app"));
}

TEST(NameLearningWatcher, ReadBackEndsSilentlyWhenTheFieldIsNoLongerOurs) {
    const std::function<void(World&)> changes[] = {
        [](auto& t) {
            t.workspace.frontmost = RunningApplication{"org.example.Other", "", 77};
        },
        [](auto& t) { t.accessibility.fieldIsPassword = true; },
        [](auto& t) { t.settings.setLearnNamesFromCorrections(false); },
        [](auto& t) { t.secureInput.active = true; },
    };
    for (const auto& change : changes) {
        World w;
        w.startAndAnchor();
        ASSERT_TRUE(w.watcher.isWatching());
        w.type(QStringLiteral("Note: please call Jahn tomorrow"));
        change(w);
        const int reads = w.accessibility.rangeReads;
        w.advance(12s);
        EXPECT_EQ(w.accessibility.rangeReads, reads);
        EXPECT_FALSE(w.vocabulary.terms().contains("Jahn"));
        EXPECT_TRUE(w.pills.isEmpty());
        EXPECT_TRUE(w.log.lines().filter("[learn] not watching").isEmpty());
    }
}

TEST_F(NameLearningWatcherTest, APressReadsBackAtOnceButNotDuringTheSettle) {
    watcher.start(kPasted);
    watcher.cancel();  // settling: changes nothing
    advance(400ms);
    ASSERT_TRUE(watcher.isWatching());
    type(QStringLiteral("Note: please call Jahn tomorrow"));
    advance(3s);
    watcher.cancel();
    QCoreApplication::processEvents();
    EXPECT_FALSE(watcher.isWatching());
    EXPECT_TRUE(vocabulary.terms().contains("Jahn"));
    // The interrupted watch does not read again when its time would have been up.
    advance(12s);
    EXPECT_EQ(log.count("[learn] learned a term from a correction (4 chars)"), 1);
}

TEST_F(NameLearningWatcherTest, ANewWatchDropsTheOldAnchorUnread) {
    startAndAnchor();
    type(QStringLiteral("Note: please call Jahn tomorrow and then ring bob"));
    watcher.start(QStringLiteral("and then ring bob"));
    const int reads = accessibility.rangeReads;
    advance(400ms);
    EXPECT_EQ(accessibility.rangeReads, reads + 1);  // the new anchoring only
    advance(12s);
    EXPECT_FALSE(vocabulary.terms().contains("Jahn"));
}

TEST(NameLearningWatcher, ReadBackOutcomes) {
    struct Case {
        QString field;  // after the edit; the caret does not matter any more
        const char* reason;
    };
    // The field holds only the typed text (no context).
    const Case cases[] = {
        {kPasted, "nothing was edited"},
        {QStringLiteral("please call jon tomorrow and more"), "nothing in the edit to learn"},
        {QStringLiteral("please call ghp_abcdefghijklmnopqrstu tomorrow"),
         "the stretch looks like a credential"},
        {QString(), "there is nothing left to read"},
    };
    for (const Case& c : cases) {
        World w;
        w.type(kPasted);
        w.startAndAnchor();
        ASSERT_TRUE(w.watcher.isWatching());
        w.accessibility.fieldText = c.field;
        w.advance(12s);
        EXPECT_TRUE(w.logged(QString::fromUtf8(c.reason))) << c.reason;
        EXPECT_TRUE(w.vocabulary.learnedTerms().isEmpty()) << c.reason;
    }
}

TEST_F(NameLearningWatcherTest, WithoutThePillTheTermIsStillLearned) {
    settings.setShowPill(false);
    startAndAnchor();
    type(QStringLiteral("Note: please call Jahn tomorrow"));
    advance(12s);
    EXPECT_TRUE(vocabulary.terms().contains("Jahn"));
    EXPECT_TRUE(pills.isEmpty());
}

TEST_F(NameLearningWatcherTest, SwitchedOffNoWatchStarts) {
    settings.setLearnNamesFromCorrections(false);
    startAndAnchor();
    EXPECT_FALSE(watcher.isWatching());
    EXPECT_TRUE(log.lines().filter("[learn]").isEmpty());
}

}  // namespace
