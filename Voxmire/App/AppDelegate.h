#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "App/Tray/AppWindows.h"
#include "App/Tray/DictationHooks.h"
#include "App/Tray/ShellServices.h"
#include "App/Tray/StatusLine.h"
#include "App/Tray/TrayMenu.h"
#include "Diagnostics/UpdaterAuditDelegate.h"
#include "Platform/SessionEvents.h"
#include "Platform/TextInput/Workspace.h"
#include "Storage/DataFolderAccess.h"
#include "Storage/PendingErasure.h"

class DictationComposition;
class KeyHoldNotices;
class Pasteboard;
class TakePresenter;
class UserDefaults;

// The running process: the launch, the background duties (the permission poll, the
// retention sweep, the session heartbeat, updates), the URLs handed to this instance, the
// sign-out and the termination. The tray and its menu are `TrayMenu`'s, the dictation side
// is composed by `DictationComposition`, and what its takes show is `TakePresenter`'s.
// Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // What the shell runs on. The application gives the desktop's own; tests give fakes.
    struct Dependencies {
        ShellServices& services;
        AppWindows& windows;
        SessionEvents& sessionEvents;
        Workspace& workspace;
        Pasteboard& pasteboard;
        UserDefaults& defaults;
        Clock& clock;
        QStringList arguments;
        // Given: the dictation side is this (tests); absent: the launch wires the real one.
        std::optional<DictationHooks> dictation;
    };

    static constexpr const char* kFaultArgument = "-VOXMIRE_FAULT";
    static constexpr const char* kHasLaunchedBeforeKey = "voxmire.hasLaunchedBefore";
    static constexpr const char* kWelcomeAcknowledgedKey = "voxmire.welcomeAcknowledged";

    // The desktop's services with the process's arguments.
    AppDelegate();
    explicit AppDelegate(Dependencies dependencies);
    ~AppDelegate() override;

    void applicationDidFinishLaunching();
    void applicationWillTerminate();

    // A URL given to this instance: on its own command line or handed over by a later start.
    // Sign-in callbacks of the "voxmire" scheme go to the account client; others are dropped.
    void handleGetURLEvent(const QString& text);

    // The status line the menu shows.
    const std::optional<QString>& lastError() const { return statusLine_.text(); }
    TrayMenu& trayMenu() { return tray_; }

    // Whether a take records, is transcribed or is still being delivered.
    bool dictationInFlight() const;

    void signOut();
    void checkForUpdates();
    // The accessibility poll's step: starts or stops the dictation key on a change.
    void checkAccessibilityTrust();

private:
    // Launch steps. The dictation side: the take presenter and the composition, whose hooks
    // fill `dictation_`.
    void setupDictation();
    void registerSettingsHotkey();
    void installSignInCallback();
    void observeWakeAndActivation();
    void startRetentionSweepTimer();
    void recordLaunch();
    void startUpdater();
    static QCoro::Task<> recoverLeftovers(QPointer<AppDelegate> self);
    static QCoro::Task<> runLaunchTasks(QPointer<AppDelegate> self);
    static QCoro::Task<> authHeartbeat(QPointer<AppDelegate> self, QString line);
    void startPermissionPoll();
    void schedulePermissionPoll(int generation);
    void scheduleRetentionSweep();
    // Tells the user once when the data folder cannot be written, and has the stores write
    // out what they held in memory once it can again; looks again every few seconds.
    void checkDataFolder();
    void showSignInIfSignedOut();
    void dispatchOAuthCallback(const QUrl& url);

    Dependencies d_;
    DictationHooks dictation_;
    UpdaterAuditDelegate updaterAuditDelegate_;
    StatusLine statusLine_;
    DataFolderAccess dataFolder_{appDataDirectory()};
    // Before the dictation side: a take ending at the quit still refreshes the menu.
    TrayMenu tray_;
    // When the launch wired the real dictation side; the presenter outlives the orchestrator.
    std::unique_ptr<TakePresenter> presenter_;
    std::unique_ptr<DictationComposition> composition_;
    std::unique_ptr<KeyHoldNotices> keyHoldNotices_;
    ShellServices::PermStatus lastObservedAccessibility_ = ShellServices::PermStatus::unknown;
    // A restarted poll leaves the old one's scheduled ticks without effect.
    int permissionPollGeneration_ = 0;
};
