/*
 * Puts the process's singletons behind the ShellServices interface, so the shell can use them
 * without naming them. Methods that return a QCoro task may finish later, while the plain ones
 * answer from current state, or start something and return. The only data held is the sign-in
 * telemetry sink and the updater pair, and the pair is empty until startUpdater() has run.
 */
#pragma once

#include <memory>

#include "Account/TelemetryServiceSink.h"
#include "App/Tray/ShellServices.h"

// Names alone are enough for the unique_ptr members because the constructor and destructor are
// defined in the .cpp, where the full types are included.
class UpdateFeed;
class UpdateInstaller;

// The application's own services: the shared stores, clients and windows of the process.
// Made first at launch, so the sign-in flows report to the telemetry service from the start.
class DesktopShellServices final : public ShellServices {
public:
    DesktopShellServices();
    ~DesktopShellServices() override;

    void startReachability() override;
    void startTelemetry() override;
    void captureTelemetry(TelemetryService::Event event,
                          const TelemetryService::Properties& properties) override;
    void startUpdater(UpdateFeedDelegate& delegate) override;
    void checkForUpdates() override;
    bool registerSettingsChord(std::function<void()> onPressed) override;
    void unregisterSettingsChord() override;
    QCoro::Task<int> adoptOrphanedCaptures(QDateTime now) override;
    int recoverOrphanedTranscripts() override;
    void runRetentionSweep() override;
    QCoro::Task<bool> trayHostPresent() override;
    void notifyUser(const QString& summary, const QString& body) override;
    QCoro::Task<> refreshPermissions() override;
    PermStatus microphone() const override;
    PermStatus accessibility() const override;
    bool accessibilityOptional() const override;
    PermStatus speechRecognition() const override;
    QCoro::Task<> requestMicrophone() override;
    QCoro::Task<> requestSpeechRecognition() override;
    QCoro::Task<> promptAccessibility() override;
    void openAccessibilitySettings() override;
    bool checksUpdates() const override;
    bool cloudService() const override;
    bool signedIn() const override;
    QCoro::Task<> restoreSession() override;
    QCoro::Task<> signOut() override;
    void presentSignInWindow() override;
    void setOnSignedIn(std::function<void()> callback) override;
    bool handleSignInCallback(const QUrl& url) override;
    void hideSignInWindow() override;
    void showErrorPill(const QString& text, double seconds) override;
    void openUrl(const QUrl& url) override;

private:
    // Initialized before the constructor body runs, which publishes its address as the shared
    // sink.
    TelemetryServiceSink signInTelemetry_{TelemetryService::shared()};
    // Declared before updater_ so that it is destroyed after it: the feed holds on to the
    // installer.
    std::unique_ptr<UpdateInstaller> installer_;
    std::unique_ptr<UpdateFeed> updater_;
};
