#include <QFileInfo>

#include "TakeEndingFixture.h"

using namespace std::chrono_literals;

namespace {

class TakeDeliveryTest : public TakeEndingFixture {};

TEST(TakeDeliveryRules, JoiningSpaceOnlyRightAfterTheLastInjection) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    struct Case {
        const char* name;
        QString text;
        bool setting;
        std::optional<QDateTime> last;
        QString expected;
        bool continuesLast = true;
    };
    const Case cases[] = {
        {"59.9 s after", "next", true, now.addMSecs(-59900), " next"},
        {"60.0 s after", "next", true, now.addMSecs(-60000), "next"},
        {"clock set back", "next", true, now.addSecs(5), " next"},
        {"first take of the launch", "next", true, std::nullopt, "next"},
        {"setting off", "next", false, now, "next"},
        {"starts with a space", " next", true, now, " next"},
        {"starts with a tab", "\tnext", true, now, "\tnext"},
        {"starts with a newline", "\nnext", true, now, "\nnext"},
        {"empty", "", true, now, ""},
        {"elsewhere than right after the last text", "next", true, now, "next", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TakeDelivery::withJoiningSpace(c.text, c.setting, c.last, now, c.continuesLast),
                  c.expected)
            << c.name;
}

TEST(TakeDeliveryRules, FocusMovesOnlyBetweenKnownApplications) {
    EXPECT_TRUE(TakeDelivery::focusMoved("a", "b"));
    EXPECT_FALSE(TakeDelivery::focusMoved("a", "a"));
    EXPECT_FALSE(TakeDelivery::focusMoved(std::nullopt, "b"));
    EXPECT_FALSE(TakeDelivery::focusMoved("a", std::nullopt));
}

TEST_F(TakeDeliveryTest, TakesLandInSlotOrderAndTheSecondJoinsWithASpace) {
    auto first = makeTake();
    auto second = makeTake();
    auto secondDone = startTask([this, &second]() -> QCoro::Task<> {
        co_await delivery.deliver(*second, progressFor(*second, "second"));
    });
    TestSupport::spinUntil([] { return false; }, 50ms);
    EXPECT_TRUE(typed.isEmpty());  // the second slot waits for the first

    clock.advance(59s);
    TestSupport::await(delivery.deliver(*first, progressFor(*first, "first")));
    first->slot.release();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return typed.size() == 2; }));
    EXPECT_EQ(typed, (QStringList{"first", " second"}));
    EXPECT_EQ(owner.lastTranscript, "second");
    EXPECT_EQ(shell.nameLearning, (QStringList{"first", " second"}));
    EXPECT_EQ(shell.usage, (QList<double>{2.4, 2.4}));
}

// The field a look at the release found: its text ends at the caret with `beforeCaret`.
SharedResult<FocusLookup> fieldFound(const QString& path, int caret, const QString& beforeCaret) {
    FocusLookup lookup{FocusLookup::Outcome::found, {}, {}};
    lookup.element.ref = AccessibleRef{QStringLiteral(":1.5"), path};
    lookup.element.isEditable = true;
    lookup.element.caretOffset = caret;
    lookup.element.textBeforeCaret = beforeCaret;
    SharedResult<FocusLookup> found;
    found.set(lookup);
    return found;
}

SharedResult<FocusLookup> noField() {
    SharedResult<FocusLookup> none;
    none.set(FocusLookup{FocusLookup::Outcome::offBus, {}, QStringLiteral("a terminal")});
    return none;
}

// The joining space continues the text the last take typed: in the same window and field,
// with the caret right after it where the field shows its caret; never another window, another
// field of the same window, or elsewhere in the text. The element the application announced
// is only a hint, which may come and go between takes, and a field not found at one of the
// releases leaves the window and the text to tell.
TEST_F(TakeDeliveryTest, OnlyATakeRightAfterTheLastTextJoinsWithASpace) {
    const WindowFocus editor{0x200001, 0x200001};
    const QString before = QStringLiteral("Notes: first");
    const struct {
        const char* name;
        WindowFocus window;
        std::optional<SharedResult<FocusLookup>> field;
        QString expected;
        std::optional<AccessibleRef> announced = std::nullopt;
        std::optional<SharedResult<FocusLookup>> firstField =
            fieldFound("/message", 7, QStringLiteral("Notes: "));
    } cases[] = {
        {"right after it", editor, fieldFound("/message", 12, before), " again"},
        {"right after it, announced only now", editor, fieldFound("/message", 12, before), " again",
         AccessibleRef{":1.5", "/message"}},
        {"right after it, its field found only now", editor, fieldFound("/message", 12, before),
         " again", std::nullopt, std::nullopt},
        {"right after it, no caret shown", editor, fieldFound("/message", -1, {}), " again"},
        {"no field found now", editor, std::nullopt, " again"},
        {"caret moved back into it", editor, fieldFound("/message", 8, "Notes: f"), "again"},
        {"caret at the start", editor, fieldFound("/message", 0, {}), "again"},
        {"its field found only now, caret elsewhere", editor, fieldFound("/message", 6, "Notes:"),
         "again", std::nullopt, std::nullopt},
        {"another field", editor, fieldFound("/search", 12, before), "again"},
        {"another application", {0x400001, 0x400001}, noField(), "again"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        typed.clear();
        owner.lastInjectionAt.reset();
        auto first = makeTake();
        first->target.window = editor;
        first->target.fieldAtRelease = c.firstField;
        TestSupport::await(delivery.deliver(*first, progressFor(*first, "first")));
        first->slot.release();
        auto second = makeTake();
        second->target.window = c.window;
        second->target.focusedElement = c.announced;
        second->target.fieldAtRelease = c.field;
        TestSupport::await(delivery.deliver(*second, progressFor(*second, "again")));
        second->slot.release();
        EXPECT_EQ(typed, (QStringList{"first", c.expected}));
    }
}

// Off the accessibility bus (a terminal) the window alone tells where the text went.
TEST_F(TakeDeliveryTest, ATakeIntoTheSameWindowOffTheBusJoinsWithASpace) {
    for (const char* text : {"first", "again"}) {
        auto take = makeTake();
        take->target.window = {0x300001, 0x300001};
        take->target.fieldAtRelease = noField();
        TestSupport::await(delivery.deliver(*take, progressFor(*take, text)));
        take->slot.release();
    }
    EXPECT_EQ(typed, (QStringList{"first", " again"}));
}

// A take released while a window of ours had the focus, and no text field of ours took it,
// is kept with the recovered dictations and is not a delivered take.
TEST_F(TakeDeliveryTest, TakeReleasedInOurOwnWindowIsKept) {
    injectError = InjectError{InjectError::Kind::ownWindow, "com.voxmire.Voxmire.dev"};
    auto take = makeTake();
    TakeProgress progress = progressFor(*take, "first words");
    const auto walID = progress.walID;
    TestSupport::await(delivery.deliver(*take, progress));
    ASSERT_EQ(recovery.entries().size(), 1);
    EXPECT_EQ(recovery.entries()[0].text, "first words");
    EXPECT_FALSE(walFileExists(walID));
    EXPECT_TRUE(auditLog.entries().isEmpty());
    EXPECT_FALSE(owner.lastTranscript);
    EXPECT_FALSE(owner.lastInjectionAt);
    ASSERT_EQ(shell.recoveryPills.size(), 1);
    EXPECT_EQ(shell.recoveryPills[0].text, "Dictation saved — click to copy");
}

TEST_F(TakeDeliveryTest, DeliveredTakeCommitsItsWalAfterTypingAndIsAudited) {
    auto take = makeTake();
    take->pillToken = shell.pillToken;
    shell.pillVisible = true;
    TakeProgress progress = progressFor(*take, "raw words");
    progress.cleanedText = "Clean words.";
    progress.cleanupMs = 120;
    progress.acquisitionMs = 800;
    progress.mode = OutputMode::polish;
    const auto walID = progress.walID;
    injectGate = SharedResult<bool>();
    auto done = startTask(
        [this, &take, progress]() -> QCoro::Task<> { co_await delivery.deliver(*take, progress); });
    ASSERT_TRUE(TestSupport::spinUntil([&] { return injecting; }));
    EXPECT_TRUE(walFileExists(walID));  // not committed before the text is typed
    clock.advance(2s);
    injectGate->set(true);
    ASSERT_TRUE(TestSupport::spinUntil([&] { return !shell.pillVisible; }));

    EXPECT_EQ(typed, QStringList{"Clean words."});
    EXPECT_FALSE(walFileExists(walID));
    EXPECT_EQ(owner.lastTranscript, "raw words");  // before cleanup
    EXPECT_EQ(owner.lastInjectionAt, clock.now());
    ASSERT_FALSE(auditLog.entries().isEmpty());
    const AuditLog::Entry& entry = auditLog.entries().front();
    EXPECT_EQ(entry.type, AuditLog::CallType::dictation);
    EXPECT_EQ(entry.endpointHost, "local");
    EXPECT_EQ(entry.endpointPath, "/dictation");
    EXPECT_EQ(entry.statusCode, 200);
    EXPECT_EQ(entry.durationMs, 2000);  // from the key release
    EXPECT_EQ(entry.audioSeconds, 2);
    EXPECT_TRUE(entry.outcome.startsWith(
        "stt 800ms · cleanup 120ms · inject 2000ms · other 0ms · polish · peak "))
        << entry.outcome.toStdString();
    EXPECT_TRUE(entry.outcome.endsWith(" · draft off · app app.A"));
    ASSERT_FALSE(shell.telemetry.empty());
    const auto& completed = shell.telemetry.back();
    EXPECT_EQ(completed.event, TelemetryService::Event::dictationCompleted);
    EXPECT_EQ(completed.properties.value("mode"), TelemetryService::Property::string("polish"));
    EXPECT_EQ(completed.properties.value("duration_ms"), TelemetryService::Property::integer(2000));
    EXPECT_EQ(completed.properties.value("transcript_chars"),
              TelemetryService::Property::integer(12));
}

TEST_F(TakeDeliveryTest, FocusChangeKeepsTheTextForRecoveryInsteadOfTyping) {
    struct Case {
        const char* name;
        QString frontmostBundle;
        bool reviewed;
        bool diverted;
        // The injector's last look before typing: another window or field of the same
        // application has the focus.
        bool injectorSawItMove = false;
    };
    const Case cases[] = {
        {"another application", "app.B", false, true},
        {"same application", "app.A", false, false},
        {"unknown application", "", false, false},
        {"reviewed, our review window in front", "com.voxmire.Voxmire.dev", true, false},
        {"reviewed, another application", "app.B", true, true},
        {"same application, another window", "app.A", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        typed.clear();
        targets.clear();
        shell.recoveryPills.clear();
        owner.lastInjectionAt = clock.now();  // the joining space is not kept with the text
        frontmost = RunningApplication{c.frontmostBundle, "Front", 2};
        if (c.injectorSawItMove)
            injectError = InjectError{InjectError::Kind::focusMoved, "app.A"};
        auto take = makeTake();
        take->target.application.bundleIdentifier = QStringLiteral("app.A");
        TakeProgress progress = progressFor(*take, "keep me");
        progress.reviewed = c.reviewed;
        const auto walID = progress.walID;
        const auto entriesBefore = recovery.entries().size();
        TestSupport::await(delivery.deliver(*take, progress));
        take->slot.release();
        injectError.reset();
        EXPECT_EQ(typed.isEmpty(), c.diverted);
        // The injector is handed the target read at the release.
        EXPECT_EQ(targets.isEmpty(), c.diverted && !c.injectorSawItMove);
        if (!targets.isEmpty()) {
            EXPECT_EQ(targets.last(), "app.A");
        }
        EXPECT_FALSE(walFileExists(walID));
        ASSERT_EQ(recovery.entries().size(), entriesBefore + (c.diverted ? 1 : 0));
        if (!c.diverted)
            continue;
        const auto& entry = recovery.entries().front();
        EXPECT_EQ(entry.text, "keep me");
        EXPECT_EQ(entry.reason, RecoveryStore::Reason::focusChanged);
        EXPECT_EQ(shell.line,
                  "Focus moved — your dictation is saved. Click the pill to copy it, "
                  "or recover it from the Voxmire menu.");
        ASSERT_EQ(shell.recoveryPills.size(), 1);
        EXPECT_EQ(shell.recoveryPills[0].text, "Dictation saved — click to copy");
    }
}

// The data folder's place is taken by a plain file until the test moves it away.
class UnwritableDataFolder : public TakeEndingFixture {
protected:
    UnwritableDataFolder() : TakeEndingFixture(blockedFolder()) {}

    static QString blockedFolder() {
        const QString blocker = unique("blocker");
        QFile file(blocker);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return blocker + "/data";
    }
    void unblock() { ASSERT_TRUE(QFile::remove(QFileInfo(dataFolder).path())); }
};

// Nothing says "saved" of a text that only memory holds; it stays at hand for the paste of
// the last transcript and reaches the file once the folder can be written.
TEST_F(UnwritableDataFolder, DivertedTextIsKeptInMemoryAndWrittenOutLater) {
    frontmost = RunningApplication{"app.B", "B", 2};
    auto take = makeTake();
    TestSupport::await(delivery.deliver(*take, progressFor(*take, "keep me")));
    take->slot.release();

    ASSERT_EQ(recovery.entries().size(), 1);
    EXPECT_TRUE(recovery.heldOnlyInMemory());
    EXPECT_EQ(shell.line,
              "Focus moved — Voxmire can't write to its data folder, so this dictation is kept "
              "only until you quit. Click the pill to copy it, or use Paste last transcript.");
    ASSERT_EQ(shell.recoveryPills.size(), 1);
    EXPECT_EQ(shell.recoveryPills[0].text, "Not saved to disk — click to copy");
    EXPECT_EQ(owner.lastTranscript, "keep me");

    unblock();
    recovery.prune(clock.now());
    EXPECT_FALSE(recovery.heldOnlyInMemory());
    QFile file(dataFolder + "/recovery.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("keep me"));
}

TEST_F(TakeDeliveryTest, FocusChangeThatCannotBeKeptSaysWhy) {
    frontmost = RunningApplication{"app.B", "B", 2};
    auto old = makeTake();
    old->releaseTime = clock.now().addSecs(-2 * 3600);
    TestSupport::await(delivery.deliver(*old, progressFor(*old, "too old")));
    old->slot.release();
    auto blank = makeTake();
    TestSupport::await(delivery.deliver(*blank, progressFor(*blank, "  ")));
    ASSERT_EQ(owner.presented.size(), 2u);
    EXPECT_EQ(owner.presented[0].message,
              "Focus moved — this dictation is older than your recovery window, so it was not "
              "kept.");
    EXPECT_EQ(owner.presented[1].message,
              "Focus moved — this dictation was empty, so it was not kept.");
    EXPECT_EQ(owner.presented[1].pillText, "Focus moved — dictation not kept");
    EXPECT_FALSE(owner.presented[1].autoClear);
    EXPECT_TRUE(typed.isEmpty());
}

TEST_F(TakeDeliveryTest, RefusedInjectionEndsInTheFailureOutcomeWithoutTheJoiningSpace) {
    owner.lastInjectionAt = clock.now();
    injectError = InjectError{InjectError::Kind::refusedForBundle, "app.A"};
    auto take = makeTake();
    TestSupport::await(delivery.deliver(*take, progressFor(*take, "refused text")));
    ASSERT_EQ(recovery.entries().size(), 1);
    EXPECT_EQ(recovery.entries()[0].text, "refused text");
    EXPECT_EQ(recovery.entries()[0].reason, RecoveryStore::Reason::injectFailed);
    EXPECT_TRUE(auditLog.entries().isEmpty());
    EXPECT_FALSE(owner.lastTranscript);
}

TEST_F(TakeDeliveryTest, DeviceFallbackIsToldOnlyWhileIdle) {
    for (const bool idle : {true, false}) {
        owner.idle = idle;
        auto take = makeTake();
        TakeProgress progress = progressFor(*take, "words");
        progress.fellBack = true;
        TestSupport::await(delivery.deliver(*take, progress));
        take->slot.release();
    }
    ASSERT_EQ(shell.errorPills.size(), 1);
    EXPECT_EQ(shell.errorPills[0].first, "Cloud was unavailable — finished on this computer");
    EXPECT_EQ(shell.errorPills[0].second, 5.0);
}

}  // namespace
