#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <functional>

#include <qcoro/qcorotask.h>

#include "Devices/PermissionManager.h"
#include "Diagnostics/TelemetryService.h"

class UpdateFeedDelegate;

// The long-lived services outside the shell that the launch, the menu and termination
// call: reachability, telemetry, updates, the settings chord, the leftovers of an earlier
// run, the retention sweep, permissions, the account and the pills. The application gives
// the real ones; tests give a fake that records the calls. Main thread only.
class ShellServices {
public:
    using PermStatus = PermissionManager::PermStatus;

    virtual ~ShellServices() = default;

    virtual void startReachability() = 0;
    virtual void startTelemetry() = 0;
    virtual void captureTelemetry(TelemetryService::Event event,
                                  const TelemetryService::Properties& properties) = 0;

    // Creates the update controller with automatic checks and downloads, reporting to
    // `delegate`.
    virtual void startUpdater(UpdateFeedDelegate& delegate) = 0;
    // A user-initiated check, or the install of a verified download.
    virtual void checkForUpdates() = 0;
    // False in a build that names no update feed (or no key for it): nothing is checked.
    virtual bool checksUpdates() const = 0;

    // The system-wide chord that opens the settings; false when it could not be taken.
    virtual bool registerSettingsChord(std::function<void()> onPressed) = 0;
    virtual void unregisterSettingsChord() = 0;

    // Capture audio an earlier run left behind becomes saved audio; the number adopted.
    virtual QCoro::Task<int> adoptOrphanedCaptures(QDateTime now) = 0;
    // Write-ahead transcripts an earlier run left behind become recovered dictations.
    virtual int recoverOrphanedTranscripts() = 0;
    // Prunes the saved audio, the recovered dictations, the audit log and the write-ahead
    // log, in that order.
    virtual void runRetentionSweep() = 0;

    // Whether some tray host takes the status icon: an XEmbed system tray or a
    // StatusNotifierItem host on the session bus. Asked without blocking.
    virtual QCoro::Task<bool> trayHostPresent() = 0;
    // A notice through the desktop's notification service.
    virtual void notifyUser(const QString& summary, const QString& body) = 0;

    virtual QCoro::Task<> refreshPermissions() = 0;
    virtual PermStatus microphone() const = 0;
    virtual PermStatus accessibility() const = 0;
    // Whether dictation works without Accessibility here (synthetic keys type, the keyboard
    // is read): its absence is then no fault, only a lesser way of typing.
    virtual bool accessibilityOptional() const = 0;
    virtual PermStatus speechRecognition() const = 0;
    virtual QCoro::Task<> requestMicrophone() = 0;
    virtual QCoro::Task<> requestSpeechRecognition() = 0;
    // Asks the desktop for Accessibility; it explains itself where it cannot simply grant it.
    virtual QCoro::Task<> promptAccessibility() = 0;
    virtual void openAccessibilitySettings() = 0;

    // False in a build without a backend: there is no session to restore or sign in to.
    virtual bool cloudService() const = 0;
    virtual bool signedIn() const = 0;
    virtual QCoro::Task<> restoreSession() = 0;
    virtual QCoro::Task<> signOut() = 0;
    // Resets the sign-in form and raises its window.
    virtual void presentSignInWindow() = 0;
    // Run after a successful sign-in.
    virtual void setOnSignedIn(std::function<void()> callback) = 0;
    // The callback URL of a browser sign-in; true when it completed a pending one.
    virtual bool handleSignInCallback(const QUrl& url) = 0;
    virtual void hideSignInWindow() = 0;

    virtual void showErrorPill(const QString& text, double seconds) = 0;
    // Hands a URL to the desktop (the mail application for mailto).
    virtual void openUrl(const QUrl& url) = 0;
};
