#include "TakeEndingFixture.h"

using namespace std::chrono_literals;

namespace {

class TakeFailureTest : public TakeEndingFixture {};

TEST_F(TakeFailureTest, EndingsWithoutTextSaveTheAudioAndSayWhat) {
    enum class Cause { noSpeech, answerGuard, http503, network, noModel, routeRefused };
    struct Case {
        const char* name;
        Cause cause;
        bool audioSaved;
        QString message;
        std::optional<QString> pill;
        bool countNudge;
        QString outcome;
    };
    const QString retry = " — audio saved, retry from the Voxmire menu.";
    const QString retryPill = " — audio saved, retry from the menu";
    const QString refusal = RouteError{RouteError::Kind::localCannotRunOnDevice, {}}.description();
    const QString noModel = "No speech model yet — download it from the menu";
    const Case cases[] = {
        {"no speech, saved", Cause::noSpeech, true, "No speech detected" + retry,
         "No speech detected" + retryPill, true, "no speech detected (audio saved)"},
        {"no speech, not saved",
         Cause::noSpeech,
         false,
         "No speech detected",
         std::nullopt,
         false,
         {}},
        {"answer guard, saved", Cause::answerGuard, true, "Dictation didn't come through" + retry,
         "Dictation didn't come through" + retryPill, true,
         "answer guard: answered instead of transcribing (markdown_bold)"},
        {"http 503, saved", Cause::http503, true, "Transcribe: HTTP 503" + retry,
         "Transcribe failed" + retryPill, true, "http 503 (server error)"},
        {"http 503, not saved",
         Cause::http503,
         false,
         "Transcribe: HTTP 503",
         std::nullopt,
         false,
         {}},
        {"network, saved", Cause::network, true, "Network: connection reset" + retry,
         "Network dropped" + retryPill, true, "Network: connection reset"},
        {"network, not saved",
         Cause::network,
         false,
         "Network: connection reset",
         "Network dropped — dictation didn't come through",
         false,
         {}},
        {"no model, saved", Cause::noModel, true,
         "No speech model yet — download it from the Voxmire menu, then retry the saved audio "
         "there.",
         noModel, false,
         "transcription failed: " +
             RouteError{RouteError::Kind::localUnavailableNoFallback, "no model"}.description()},
        {"no model, not saved",
         Cause::noModel,
         false,
         "No speech model yet — download it from the Voxmire menu.",
         noModel,
         false,
         {}},
        {"other error, saved", Cause::routeRefused, true, refusal + retry,
         "Transcription failed" + retryPill, false, "transcription failed: " + refusal},
        {"other error, not saved", Cause::routeRefused, false, refusal, std::nullopt, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner.presented.clear();
        auto take = makeTake();
        if (!c.audioSaved)
            take->captureFile = unique("missing") + ".wav";  // the copy fails
        take->pillToken = shell.pillToken;
        shell.pillVisible = true;
        TakeProgress progress = progressFor(*take, "written ahead");
        const auto walID = progress.walID;
        const auto savedBefore = audioRecovery.entries().size();
        switch (c.cause) {
            case Cause::noSpeech:
                TestSupport::await(failure.noText(*take, progress));
                break;
            case Cause::answerGuard:
                progress.droppedReason = "markdown_bold:3";
                TestSupport::await(failure.noText(*take, progress));
                break;
            case Cause::http503:
                TestSupport::await(failure.transcriptionFailed(
                    *take, TranscribeError::httpError(503, "busy"), progress));
                break;
            case Cause::network:
                TestSupport::await(failure.transcriptionFailed(
                    *take,
                    TranscribeError::transportFailed(
                        UrlError{UrlError::networkConnectionLost, "connection reset"}),
                    progress));
                break;
            case Cause::noModel:
                TestSupport::await(failure.transcriptionFailed(
                    *take, RouteError{RouteError::Kind::localUnavailableNoFallback, "no model"},
                    progress));
                break;
            case Cause::routeRefused:
                TestSupport::await(failure.transcriptionFailed(
                    *take, RouteError{RouteError::Kind::localCannotRunOnDevice, {}}, progress));
                break;
        }
        ASSERT_EQ(owner.presented.size(), 1u);
        EXPECT_EQ(owner.presented[0].message, c.message);
        EXPECT_EQ(owner.presented[0].pillText, c.pill);
        EXPECT_TRUE(owner.presented[0].autoClear);
        EXPECT_EQ(owner.presented[0].countNudge, c.countNudge);
        ASSERT_EQ(audioRecovery.entries().size(), savedBefore + (c.audioSaved ? 1 : 0));
        if (c.audioSaved) {
            const auto& entry = audioRecovery.entries().front();
            EXPECT_EQ(entry.failureOutcome, c.outcome);
            EXPECT_EQ(entry.audioSeconds, 3);
            EXPECT_EQ(entry.intendedBundle, "app.A");
        } else {
            EXPECT_TRUE(audioRecovery.takeCopyFailure(take->captureFile));
        }
        EXPECT_FALSE(walFileExists(walID));
        EXPECT_FALSE(shell.pillVisible);
    }
}

TEST_F(TakeFailureTest, SignedOutShowsItsPillAndTheSignInWindowEvenWhileBusy) {
    owner.idle = false;
    auto take = makeTake();
    TestSupport::await(
        failure.transcriptionFailed(*take, TranscribeError::notSignedIn(), TakeProgress{}));
    ASSERT_EQ(shell.errorPills.size(), 1);
    EXPECT_EQ(shell.errorPills[0].first, "Voxmire signed out — sign in to keep dictating");
    EXPECT_EQ(shell.errorPills[0].second, 16.0);
    EXPECT_EQ(shell.line,
              "Transcribe: sign in to use Voxmire — audio saved, recover from the Voxmire menu.");
    EXPECT_EQ(shell.signInShown, 1);
    EXPECT_TRUE(owner.presented.empty());
    ASSERT_EQ(audioRecovery.entries().size(), 1);
    EXPECT_EQ(audioRecovery.entries()[0].failureOutcome, "auth (sign in to recover)");
    EXPECT_TRUE(shell.telemetry.empty());
}

TEST_F(TakeFailureTest, RefusedInjectionKeepsTheTextWithoutPillWhileBusy) {
    struct Case {
        const char* name;
        InjectError error;
        bool idle;
        bool oldTake;  // released before the recovery window
        QString line;
        std::optional<QString> presentedPill;
        bool autoClear;
        bool saved;
        QString keptPill = {};
    };
    const QString savedTail =
        ". Your dictation is saved — click the pill to copy it, or recover it from the Voxmire "
        "menu.";
    const Case cases[] = {
        {"password field, idle",
         {InjectError::Kind::passwordField, "app.A"},
         true,
         false,
         "Inject: refused (password field)" + savedTail,
         std::nullopt,
         false,
         true,
         "Password field — dictation kept, click to copy"},
        {"password field, not kept",
         {InjectError::Kind::passwordField, "app.A"},
         true,
         true,
         "Inject: refused (password field).",
         "Password field — not typed",
         true,
         false},
        {"refused bundle, idle",
         {InjectError::Kind::refusedForBundle, "app.B"},
         true,
         false,
         "Inject: refused (app.B)" + savedTail,
         std::nullopt,
         false,
         true,
         "Inject failed — dictation saved, click to copy"},
        {"refused bundle, busy",
         {InjectError::Kind::refusedForBundle, "app.B"},
         false,
         false,
         "Inject: refused (app.B)" + savedTail,
         std::nullopt,
         false,
         true},
        {"no permission, not kept",
         {InjectError::Kind::noPermission, "app.A"},
         true,
         true,
         "Inject: Accessibility not granted.",
         "Inject failed",
         true,
         false},
        {"secure input, not kept",
         {InjectError::Kind::secureInput, "app.C"},
         true,
         true,
         "Inject: secure input active in app.C · likely a password field.",
         "Inject failed",
         false,
         false},
        {"empty",
         {InjectError::Kind::empty, "app.A"},
         true,
         false,
         "Inject: empty.",
         "Inject failed",
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner.presented.clear();
        shell.recoveryPills.clear();
        owner.idle = c.idle;
        auto take = makeTake();
        if (c.oldTake)
            take->releaseTime = clock.now().addSecs(-2 * 3600);
        const TakeProgress progress = progressFor(*take, "hello there");
        const auto entriesBefore = recovery.entries().size();
        failure.injectFailed(*take, c.error, "hello there", progress);
        ASSERT_EQ(recovery.entries().size(), entriesBefore + (c.saved ? 1 : 0));
        if (c.saved) {
            EXPECT_EQ(shell.line, c.line);
            EXPECT_TRUE(owner.presented.empty());
            const auto& entry = recovery.entries().front();
            EXPECT_EQ(entry.reason, RecoveryStore::Reason::injectFailed);
            EXPECT_EQ(entry.text, "hello there");
            ASSERT_EQ(shell.recoveryPills.size(), c.idle ? 1 : 0);
            if (c.idle) {
                EXPECT_EQ(shell.recoveryPills[0].text, c.keptPill);
                EXPECT_EQ(shell.recoveryPills[0].entry, entry.id);
                EXPECT_EQ(shell.recoveryPills[0].seconds, 30.0);
            }
        } else {
            ASSERT_EQ(owner.presented.size(), 1u);
            EXPECT_EQ(owner.presented[0].message, c.line);
            EXPECT_EQ(owner.presented[0].pillText, c.presentedPill);
            EXPECT_EQ(owner.presented[0].autoClear, c.autoClear);
        }
    }
    EXPECT_TRUE(shell.alerts.isEmpty());  // only the listed terminals get the alert
}

TEST_F(TakeFailureTest, SecureInputInATerminalAlertsOncePerLaunchUnlessSuppressed) {
    const InjectError terminal{InjectError::Kind::secureInput, "debian-xterm"};
    auto first = makeTake();
    failure.injectFailed(*first, terminal, "one", progressFor(*first, "one"));
    EXPECT_EQ(shell.line,
              "Inject: xterm → Secure Keyboard is ON · turn it off to dictate here. Your "
              "dictation is saved — click the pill to copy it, or recover it from the Voxmire "
              "menu.");
    ASSERT_EQ(shell.alerts.size(), 1);
    EXPECT_TRUE(
        shell.alerts[0].startsWith("xterm is blocking dictation\nxterm has Secure Keyboard "
                                   "turned on"));

    auto second = makeTake();
    failure.injectFailed(*second, {InjectError::Kind::secureInput, "XTerm"}, "two",
                         progressFor(*second, "two"));
    EXPECT_EQ(shell.alerts.size(), 1);

    shell.dontShowAgain();
    EXPECT_TRUE(defaults.boolValue(SecureInputAlert::suppressKey()));
    SecureInputAlert nextLaunch(shell, defaults);
    nextLaunch.showIfNeeded("xterm");
    EXPECT_EQ(shell.alerts.size(), 1);
}

// On X11 the terminal whose secure keyboard grabs the keys is xterm.
TEST_F(TakeFailureTest, SecureKeyboardInXtermAlertsWithHowToTurnItOff) {
    EXPECT_EQ(secureInputStatusText({InjectError::Kind::secureInput, "XTerm"}),
              "xterm → Secure Keyboard is ON · turn it off to dictate here");
    SecureInputAlert alert(shell, defaults);
    alert.showIfNeeded("xterm");
    ASSERT_EQ(shell.alerts.size(), 1);
    EXPECT_TRUE(shell.alerts[0].startsWith("xterm is blocking dictation\nxterm has Secure"));
    EXPECT_TRUE(shell.alerts[0].contains("hold Ctrl and click in the xterm window"));
}

TEST_F(TakeFailureTest, SavedStatusLineClearsAfter35sOnlyForTheLatestSave) {
    failure.showSavedToRecoveryPill(owner, "first saved", "pill", QUuid::createUuid());
    clock.advance(10s);
    failure.showSavedToRecoveryPill(owner, "second saved", "pill", QUuid::createUuid());
    clock.advance(25s);
    EXPECT_EQ(shell.line, "second saved");
    clock.advance(10s);
    EXPECT_EQ(shell.line, "");
    ASSERT_EQ(shell.telemetry.size(), 2u);
    EXPECT_EQ(shell.telemetry[0].event, TelemetryService::Event::errorEncountered);
}

TEST(TakeFailureTexts, RefusalStatusTexts) {
    using Kind = TextInjector::InjectError::Kind;
    const std::pair<TextInjector::InjectError, QString> cases[] = {
        {{Kind::secureInput, "debian-uxterm"},
         "xterm → Secure Keyboard is ON · turn it off to dictate here"},
        {{Kind::secureInput, ""}, "secure input active · usually a password field"},
        {{Kind::secureInput, "org.example.Vault"},
         "secure input active in org.example.Vault · likely a password field"},
        {{Kind::refusedForBundle, "org.keepassxc.KeePassXC"}, "refused (org.keepassxc.KeePassXC)"},
        {{Kind::noPermission, ""}, "Accessibility not granted"},
        {{Kind::empty, ""}, "empty"},
        {{Kind::passwordField, "app.A"}, "refused (password field)"},
    };
    for (const auto& [error, text] : cases)
        EXPECT_EQ(secureInputStatusText(error), text);
}

}  // namespace
