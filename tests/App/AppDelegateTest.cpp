#include <gtest/gtest.h>

#include "App/FakeShell.h"
#include "harness/LogCapture.h"
#include "App/Tray/StatusMenu.h"
#include "Platform/UserDefaults.h"
#include "Settings/SettingsStore.h"

namespace {

using namespace std::chrono_literals;
using PermStatus = ShellServices::PermStatus;

// The delegate reads the shared settings store, which is made once, from the build's backend
// address: here the store of a build with a backend (nothing is sent to it).
const bool sharedStoreHasABackend =
    qputenv("VOXMIRE_BACKEND_URL", QByteArrayLiteral("http://127.0.0.1:9"));

class AppDelegateTest : public ShellFixture {
protected:
    AppDelegate& launch(QStringList arguments = {}) {
        delegate_ = std::make_unique<AppDelegate>(dependencies(std::move(arguments)));
        delegate_->applicationDidFinishLaunching();
        settle();
        return *delegate_;
    }

    QStringList topLevelTitles() { return menuTitles(*delegate_->trayMenu().statusMenu()); }
};

const QStringList launchSteps = {
    QStringLiteral("startReachability"),    QStringLiteral("registerSettingsChord"),
    QStringLiteral("setOnSignedIn"),        QStringLiteral("startTelemetry"),
    QStringLiteral("capture app_launched"),
};
// Transcripts first: they settle their captures, which the adoption then leaves alone.
const QStringList leftovers = {QStringLiteral("recoverOrphanedTranscripts"),
                               QStringLiteral("adoptOrphanedCaptures")};
// The start-up task of a signed-out user without the welcome window, microphone denied. The
// streaming credential is asked for once the session is restored: it needs its token.
const QStringList startUpTask = {
    QStringLiteral("refreshPermissions"),
    QStringLiteral("requestMicrophone"),
    QStringLiteral("promptAccessibility"),
    QStringLiteral("refreshPermissions"),
    QStringLiteral("startHotkey"),
    QStringLiteral("restoreSession"),
    QStringLiteral("prefetch"),
    QStringLiteral("presentSignInWindow"),
};

TEST_F(AppDelegateTest, FirstLaunchRunsItsStepsInOrderAndTakesInLeftoversBeforeTheStartUpTask) {
    defaults_.set(QString::fromLatin1(AppDelegate::kWelcomeAcknowledgedKey), true);
    launch();
    const QStringList firstRun = {QStringLiteral("capture app_first_run"),
                                  QStringLiteral("startUpdater")};
    EXPECT_EQ(log_.join(u'|').toStdString(),
              (launchSteps + firstRun + leftovers + startUpTask).join(u'|').toStdString());
    EXPECT_TRUE(defaults_.boolValue(QString::fromLatin1(AppDelegate::kHasLaunchedBeforeKey)));
    ASSERT_EQ(services_.captured.size(), 2);
    EXPECT_EQ(services_.captured[0].second, services_.captured[1].second);
    EXPECT_TRUE(services_.captured[0].second.contains(QStringLiteral("macos_version")));
    EXPECT_TRUE(services_.captured[0].second.contains(QStringLiteral("arch")));
}

TEST_F(AppDelegateTest, ALaterLaunchWithTheFaultArgumentSkipsTheLeftoversAndTheFirstRun) {
    defaults_.set(QString::fromLatin1(AppDelegate::kWelcomeAcknowledgedKey), true);
    defaults_.set(QString::fromLatin1(AppDelegate::kHasLaunchedBeforeKey), true);
    launch({QStringLiteral("voxmire"), QString::fromLatin1(AppDelegate::kFaultArgument)});
    const QStringList expected =
        launchSteps + QStringList{QStringLiteral("startUpdater")} + startUpTask;
    EXPECT_EQ(log_.join(u'|').toStdString(), expected.join(u'|').toStdString());
}

// The launch's line names why the key is not watched, as the key source gave it.
TEST_F(AppDelegateTest, AKeyNotInstalledAtLaunchIsLoggedWithItsReason) {
    LogCapture lines;
    AppDelegate::Dependencies given = dependencies();
    given.dictation->whyHotkeyNotInstalled = [] {
        return QStringLiteral("the Right Alt key cannot be seen through sway IPC");
    };
    delegate_ = std::make_unique<AppDelegate>(std::move(given));
    delegate_->applicationDidFinishLaunching();
    settle();
    EXPECT_TRUE(lines.lines().contains(
        "hotkey not installed — the Right Alt key cannot be seen through sway IPC"));
    EXPECT_EQ(lines.lines().filter("Accessibility not yet granted").size(), 0);
}

TEST_F(AppDelegateTest, WithoutACloudServiceTheLaunchRestoresNoSessionAndOffersNoSignIn) {
    defaults_.set(QString::fromLatin1(AppDelegate::kWelcomeAcknowledgedKey), true);
    defaults_.set(QString::fromLatin1(AppDelegate::kHasLaunchedBeforeKey), true);
    services_.hasCloudService = false;
    launch();
    const QStringList expected = launchSteps + QStringList{QStringLiteral("startUpdater")} +
                                 leftovers + startUpTask.mid(0, startUpTask.size() - 3);
    EXPECT_EQ(log_.join(u'|').toStdString(), expected.join(u'|').toStdString());
    EXPECT_FALSE(topLevelTitles().contains(QStringLiteral("Sign in to Voxmire…")));
    EXPECT_TRUE(topLevelTitles().contains(QStringLiteral("Open audit log…")));
}

TEST_F(AppDelegateTest, WithTheWelcomeWindowOpenSignInWaitsForItsClose) {
    windows_.welcomeOpen = true;
    services_.speechStatus = PermStatus::unknown;
    SettingsStore::shared().setShowLivePartials(true);
    launch();
    EXPECT_TRUE(log_.contains(QStringLiteral("showWelcomeWindow")));
    EXPECT_TRUE(log_.contains(QStringLiteral("requestSpeechRecognition")));
    EXPECT_FALSE(log_.contains(QStringLiteral("requestMicrophone")));
    EXPECT_FALSE(log_.contains(QStringLiteral("promptAccessibility")));
    EXPECT_FALSE(log_.contains(QStringLiteral("presentSignInWindow")));
    EXPECT_EQ(log_.last(), QStringLiteral("setOnWelcomeClose"));

    // Signed in meanwhile: closing the wizard shows nothing; still signed out: sign-in.
    services_.isSignedIn = true;
    windows_.onWelcomeClose();
    EXPECT_FALSE(log_.contains(QStringLiteral("presentSignInWindow")));
    services_.isSignedIn = false;
    windows_.onWelcomeClose();
    EXPECT_EQ(log_.last(), QStringLiteral("presentSignInWindow"));
}

TEST_F(AppDelegateTest, ThePollFollowsAccessibilityAndTheSweepRunsEveryMinuteAndOnWake) {
    launch();
    log_.clear();

    services_.accessibilityAfterRefresh = PermStatus::granted;
    clock_.advance(5s);
    settle();
    EXPECT_EQ(log_,
              QStringList({QStringLiteral("refreshPermissions"), QStringLiteral("startHotkey")}));

    log_.clear();
    services_.accessibilityAfterRefresh = PermStatus::denied;
    clock_.advance(5s);
    settle();
    EXPECT_EQ(log_.mid(0, 2),
              QStringList({QStringLiteral("refreshPermissions"), QStringLiteral("stopHotkey")}));
    ASSERT_TRUE(delegate_->lastError());
    EXPECT_EQ(*delegate_->lastError(),
              QStringLiteral("Accessibility access was turned off — re-enable it to use Voxmire"));

    // Where synthetic keys type without it, the bus going off leaves the key working.
    services_.accessibilityIsOptional = true;
    services_.accessibilityAfterRefresh = PermStatus::granted;
    clock_.advance(5s);
    settle();
    log_.clear();
    services_.accessibilityAfterRefresh = PermStatus::denied;
    clock_.advance(5s);
    settle();
    EXPECT_EQ(log_, QStringList{QStringLiteral("refreshPermissions")});

    log_.clear();
    clock_.advance(40s);
    settle();
    EXPECT_EQ(log_.count(QStringLiteral("runRetentionSweep")), 1);

    log_.clear();
    emit sessionEvents_.didWake();
    emit sessionEvents_.didBecomeActive();
    settle();
    EXPECT_EQ(log_,
              QStringList({QStringLiteral("restoreSession"), QStringLiteral("runRetentionSweep"),
                           QStringLiteral("restoreSession")}));
}

TEST_F(AppDelegateTest, AClaimedSettingsChordIsReportedOnTheStatusLineForTenSeconds) {
    services_.chordFree = false;
    launch();
    const QString claimed =
        QStringLiteral("Ctrl+Alt+Super+, is claimed by another app — open Settings from the menu");
    EXPECT_EQ(delegate_->lastError(), claimed);
    EXPECT_TRUE(
        topLevelTitles().contains(QStringLiteral("⚠ ") + StatusMenu::statusLineText(claimed)));
    clock_.advance(10s);
    EXPECT_FALSE(delegate_->lastError());
}

TEST_F(AppDelegateTest, TheMenuOfASignedOutAndASignedInUser) {
    services_.microphoneStatus = PermStatus::granted;
    services_.accessibilityAfterRefresh = PermStatus::granted;
    launch();
    EXPECT_EQ(topLevelTitles(),
              QStringList({QStringLiteral("Voxmire · signed out"), QStringLiteral("—"),
                           QStringLiteral("Sign in to Voxmire…"), QStringLiteral("—"),
                           QStringLiteral("Settings…"), QStringLiteral("Get help…"),
                           QStringLiteral("Quit Voxmire")}));

    services_.isSignedIn = true;
    services_.onSignedIn();
    settle();
    const QStringList signedIn = topLevelTitles();
    ASSERT_EQ(signedIn.size(), 20) << signedIn.join(u'|').toStdString();
    EXPECT_EQ(signedIn[0], QStringLiteral("Voxmire · ready"));
    EXPECT_EQ(
        signedIn.mid(11),
        QStringList({QStringLiteral("Paste last transcript"),
                     QStringLiteral("Recover lost dictation"), QStringLiteral("Open audit log…"),
                     QStringLiteral("Open vocabulary…"), QStringLiteral("Open snippets…"),
                     QStringLiteral("—"), QStringLiteral("Settings…"), QStringLiteral("Get help…"),
                     QStringLiteral("Quit Voxmire")}));
}

TEST_F(AppDelegateTest, TheSettingsChordOpensTheSettingsAndTheSignInCallbackReachesItsClient) {
    launch();
    log_.clear();
    services_.chordPressed();
    delegate_->handleGetURLEvent(QStringLiteral("voxmire://auth/callback?code=1"));
    delegate_->handleGetURLEvent(QStringLiteral("https://example.com/auth/callback"));
    settle();
    EXPECT_EQ(log_,
              QStringList({QStringLiteral("showSettings -"),
                           QStringLiteral("handleSignInCallback voxmire://auth/callback?code=1"),
                           QStringLiteral("hideSignInWindow")}));

    // A URL of our scheme that matches no sign-in leaves the sign-in window open.
    log_.clear();
    services_.acceptsCallbacks = false;
    delegate_->handleGetURLEvent(QStringLiteral("voxmire://auth/callback?code=forged"));
    delegate_->handleGetURLEvent(QStringLiteral("voxmire://anything"));
    settle();
    EXPECT_EQ(log_, QStringList({QStringLiteral("handleSignInCallback "
                                                "voxmire://auth/callback?code=forged"),
                                 QStringLiteral("handleSignInCallback voxmire://anything")}));
}

TEST_F(AppDelegateTest, QuittingHidesTheCounterAndStopsTheDictationSide) {
    launch();
    phase_ = DictationOrchestrator::Phase::recording;
    delegate_->trayMenu().showRecordingCounter(QStringLiteral("0:07"));
    EXPECT_TRUE(delegate_->dictationInFlight());

    log_.clear();
    delegate_->applicationWillTerminate();
    EXPECT_EQ(log_,
              QStringList({QStringLiteral("stopHotkey"), QStringLiteral("unregisterSettingsChord"),
                           QStringLiteral("terminateDictation")}));
    EXPECT_EQ(delegate_->trayMenu().statusItem()->toolTip(), QStringLiteral("Voxmire"));
    // The poll is over.
    log_.clear();
    clock_.advance(5s);
    settle();
    EXPECT_FALSE(log_.contains(QStringLiteral("refreshPermissions")));
}

// Posted: a sign-out may start after the process let the delegate go.
TEST_F(AppDelegateTest, ASignOutPostedBeforeTheDelegateWentAwayDoesNothing) {
    launch();
    log_.clear();
    delegate_->signOut();
    delegate_.reset();
    settle();
    EXPECT_EQ(log_, QStringList());
}

}  // namespace
