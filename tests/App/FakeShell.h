#pragma once

#include <gtest/gtest.h>
#include <QAction>
#include <QMenu>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "App/AppDelegate.h"
#include "App/Tray/AppWindows.h"
#include "App/Tray/DictationHooks.h"
#include "App/Tray/ShellServices.h"
#include "Platform/UserDefaults.h"
#include "harness/TestSupport.h"
#include "harness/fakes/FakeClock.h"
#include "harness/fakes/FakeDesktop.h"

// The shell's outside world as a test scripts it. Every action is appended to one shared
// call log (queries are not), so a test reads the order of a launch across services,
// windows and the dictation side.
class FakeShellServices final : public ShellServices {
public:
    explicit FakeShellServices(QStringList& log) : log_(log) {}

    void startReachability() override { log_ << QStringLiteral("startReachability"); }
    void startTelemetry() override { log_ << QStringLiteral("startTelemetry"); }
    void captureTelemetry(TelemetryService::Event event,
                          const TelemetryService::Properties& properties) override {
        log_ << QStringLiteral("capture ") + TelemetryService::name(event);
        captured.append({event, properties});
    }
    void startUpdater(UpdateFeedDelegate&) override { log_ << QStringLiteral("startUpdater"); }
    void checkForUpdates() override { log_ << QStringLiteral("checkForUpdates"); }
    bool registerSettingsChord(std::function<void()> onPressed) override {
        log_ << QStringLiteral("registerSettingsChord");
        chordPressed = std::move(onPressed);
        return chordFree;
    }
    void unregisterSettingsChord() override { log_ << QStringLiteral("unregisterSettingsChord"); }
    QCoro::Task<int> adoptOrphanedCaptures(QDateTime) override {
        log_ << QStringLiteral("adoptOrphanedCaptures");
        co_return int(adopted);
    }
    int recoverOrphanedTranscripts() override {
        log_ << QStringLiteral("recoverOrphanedTranscripts");
        return recovered;
    }
    void runRetentionSweep() override { log_ << QStringLiteral("runRetentionSweep"); }
    QCoro::Task<bool> trayHostPresent() override { co_return trayHost; }
    void notifyUser(const QString& summary, const QString& body) override {
        notifications << summary + QLatin1Char('\n') + body;
    }
    QCoro::Task<> refreshPermissions() override {
        log_ << QStringLiteral("refreshPermissions");
        accessibilityStatus = accessibilityAfterRefresh;
        co_return;
    }
    PermStatus microphone() const override { return microphoneStatus; }
    PermStatus accessibility() const override { return accessibilityStatus; }
    bool accessibilityOptional() const override { return accessibilityIsOptional; }
    PermStatus speechRecognition() const override { return speechStatus; }
    QCoro::Task<> requestMicrophone() override {
        log_ << QStringLiteral("requestMicrophone");
        co_return;
    }
    QCoro::Task<> requestSpeechRecognition() override {
        log_ << QStringLiteral("requestSpeechRecognition");
        co_return;
    }
    QCoro::Task<> promptAccessibility() override {
        log_ << QStringLiteral("promptAccessibility");
        co_return;
    }
    void openAccessibilitySettings() override {
        log_ << QStringLiteral("openAccessibilitySettings");
    }
    bool checksUpdates() const override { return hasUpdateFeed; }
    bool cloudService() const override { return hasCloudService; }
    bool signedIn() const override { return isSignedIn; }
    QCoro::Task<> restoreSession() override {
        log_ << QStringLiteral("restoreSession");
        co_return;
    }
    QCoro::Task<> signOut() override {
        log_ << QStringLiteral("signOut");
        isSignedIn = false;
        co_return;
    }
    void presentSignInWindow() override { log_ << QStringLiteral("presentSignInWindow"); }
    void setOnSignedIn(std::function<void()> callback) override {
        log_ << QStringLiteral("setOnSignedIn");
        onSignedIn = std::move(callback);
    }
    bool handleSignInCallback(const QUrl& url) override {
        log_ << QStringLiteral("handleSignInCallback ") + url.toString();
        return acceptsCallbacks;
    }
    void hideSignInWindow() override { log_ << QStringLiteral("hideSignInWindow"); }
    void showErrorPill(const QString& text, double) override {
        log_ << QStringLiteral("showErrorPill ") + text;
    }
    void openUrl(const QUrl& url) override { log_ << QStringLiteral("openUrl ") + url.scheme(); }

    PermStatus microphoneStatus = PermStatus::denied;
    PermStatus accessibilityStatus = PermStatus::unknown;
    PermStatus accessibilityAfterRefresh = PermStatus::denied;
    bool accessibilityIsOptional = false;
    PermStatus speechStatus = PermStatus::granted;
    bool isSignedIn = false;
    bool hasCloudService = true;
    bool hasUpdateFeed = true;
    bool chordFree = true;
    bool trayHost = true;
    QStringList notifications;
    bool acceptsCallbacks = true;  // whether a sign-in callback matches a pending sign-in
    int adopted = 0;
    int recovered = 0;
    std::function<void()> chordPressed;
    std::function<void()> onSignedIn;
    QList<std::pair<TelemetryService::Event, TelemetryService::Properties>> captured;

private:
    QStringList& log_;
};

class FakeAppWindows final : public AppWindows {
public:
    explicit FakeAppWindows(QStringList& log) : log_(log) {}

    bool welcomeWindowOpen() const override { return welcomeOpen; }
    void showWelcomeWindow() override { log_ << QStringLiteral("showWelcomeWindow"); }
    void setOnPermissionChange(std::function<void()> callback) override {
        onPermissionChange = std::move(callback);
    }
    void setOnWelcomeClose(std::function<void()> callback) override {
        log_ << QStringLiteral("setOnWelcomeClose");
        onWelcomeClose = std::move(callback);
    }
    void showSettings(std::optional<SettingsSection> section) override {
        log_ << QStringLiteral("showSettings %1")
                    .arg(section ? rawValue(*section) : QStringLiteral("-"));
    }
    void showAuditLog() override { log_ << QStringLiteral("showAuditLog"); }
    void showModelDownload() override { log_ << QStringLiteral("showModelDownload"); }

    bool welcomeOpen = false;
    std::function<void()> onPermissionChange;
    std::function<void()> onWelcomeClose;

private:
    QStringList& log_;
};

// The dictation side's hooks, logging what the shell starts and stops.
inline DictationHooks loggingDictation(QStringList& log, DictationOrchestrator::Phase& phase) {
    DictationHooks hooks;
    hooks.phase = [&phase] { return phase; };
    hooks.startHotkey = [&log] {
        log << QStringLiteral("startHotkey");
        return false;
    };
    hooks.stopHotkey = [&log] { log << QStringLiteral("stopHotkey"); };
    hooks.prefetchStreamingCredential = [&log] { log << QStringLiteral("prefetch"); };
    hooks.terminate = [&log] { log << QStringLiteral("terminateDictation"); };
    return hooks;
}

// Lets posted tasks run to their ends (every fake answers at once).
inline void settle() {
    using namespace std::chrono_literals;
    TestSupport::spinUntil([] { return false; }, 30ms);
}

// A menu's top-level item titles, a separator as "—".
inline QStringList menuTitles(const QMenu& menu) {
    QStringList titles;
    for (QAction* action : menu.actions())
        titles << (action->isSeparator() ? QStringLiteral("—") : action->text());
    return titles;
}

// An application delegate on fakes: every outside call lands in `log_`.
class ShellFixture : public ::testing::Test {
protected:
    ShellFixture() : defaults_(folder_.filePath(QStringLiteral("defaults.json"))) {}

    AppDelegate::Dependencies dependencies(QStringList arguments = {}) {
        return {services_,
                windows_,
                sessionEvents_,
                workspace_,
                pasteboard_,
                defaults_,
                clock_,
                std::move(arguments),
                loggingDictation(log_, phase_)};
    }

    QTemporaryDir folder_;
    UserDefaults defaults_;
    QStringList log_;
    FakeShellServices services_{log_};
    FakeAppWindows windows_{log_};
    SessionEvents sessionEvents_;
    FakeWorkspace workspace_;
    FakePasteboard pasteboard_;
    FakeClock clock_;
    DictationOrchestrator::Phase phase_ = DictationOrchestrator::Phase::idle;
    std::unique_ptr<AppDelegate> delegate_;
};
