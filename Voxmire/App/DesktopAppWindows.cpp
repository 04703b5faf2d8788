/*
 * Opens the application's windows on request and connects the settings window to the stores and
 * services it works on. The welcome calls go to one process-wide controller and the model download
 * window has its own shared one, while the audit log window is a member, ready from construction.
 * The settings window is built when it is first asked for, together with a sound player for its
 * cue previews, and later calls reuse both. When the application announces that it is quitting,
 * the window is destroyed first and then the player.
 */
#include "App/DesktopAppWindows.h"

#include <QApplication>

#include "Account/AuthClient.h"
#include "App/DesktopWelcomeWindow.h"
#include "App/SoundPlayer.h"
#include "Devices/HotkeyService.h"
#include "Diagnostics/TelemetryService.h"
#include "Platform/Audio/SoundLoader.h"
#include "Platform/Loader/DesktopPlatform.h"
#include "Platform/Loader/KeySources.h"
#include "Platform/SystemInfo.h"
#include "Platform/TextInput/DesktopEntries.h"
#include "Platform/UserDefaults.h"
#include "Processing/SnippetStore.h"
#include "Processing/VocabularyService.h"
#include "Settings/SettingsStore.h"
#include "Storage/AudioRecoveryStore.h"
#include "Storage/AuditLog.h"
#include "Storage/PendingErasure.h"
#include "Storage/RecoveryStore.h"
#include "Storage/TranscriptWAL.h"
#include "Support/AppIdentity.h"
#include "Support/Clock.h"
#include "Transcription/ModelDownloader.h"
#include "Windows/ModelDownload/ModelDownloadWindowController.h"
#include "Windows/Settings/AuthSettingsAccount.h"
#include "Windows/Settings/DownloaderOnDeviceModel.h"
#include "Windows/Settings/SettingsWindowController.h"
#include "Windows/SignIn/SignInWindowController.h"
#include "Windows/Welcome/WelcomeWindowController.h"

namespace {

// The dictation key in effect, by the key service's own rule.
QString hotkeyInEffect() {
    // The stored choice goes through keyInEffect() first, since the keyboard layout can put
    // another key in its place; naming the setting directly could show a key other than the one in
    // use.
    return HotkeyService::keyName(HotkeyService::keyInEffect(
        SettingsStore::shared().hotkey(), HotkeyService::Dependencies::system()));
}

}  // namespace

// The mode and the key go in as functions, so the window can ask for the present value after a
// settings change; cloudService() is read once, here, and keeps that value.
DesktopAppWindows::DesktopAppWindows()
    : auditLog_({AuditLog::shared(), DesktopPlatform::pasteboard(), Clock::system(),
                 [] { return SettingsStore::shared().transcriptionMode(); }, hotkeyInEffect,
                 SettingsStore::shared().cloudService()}) {}

DesktopAppWindows::~DesktopAppWindows() = default;

bool DesktopAppWindows::welcomeWindowOpen() const {
    return desktopWelcomeWindow().window() != nullptr;
}

void DesktopAppWindows::showWelcomeWindow() {
    desktopWelcomeWindow().showWelcomeWindow();
}

void DesktopAppWindows::setOnPermissionChange(std::function<void()> callback) {
    desktopWelcomeWindow().onPermissionChange = std::move(callback);
}

void DesktopAppWindows::setOnWelcomeClose(std::function<void()> callback) {
    desktopWelcomeWindow().onClose = std::move(callback);
}

void DesktopAppWindows::showAuditLog() {
    auditLog_.show();
}

void DesktopAppWindows::showModelDownload() {
    ModelDownloadWindowController::shared().show();
}

SettingsWindowController& DesktopAppWindows::settings() {
    if (settings_)
        return *settings_;
    // These three must live as long as the window they are handed to. As statics they outlast it,
    // and they are not built until the settings are first opened.
    static DesktopEntries desktopEntries;
    static DownloaderOnDeviceModel model(ModelDownloader::shared());
    static AuthSettingsAccount account(AuthClient::shared(), SignInWindowController::shared());
    // The window's own player: a preview never waits on a take's cues.
    preview_ = std::make_unique<SoundPlayer>(SoundLoader::standard(), SettingsStore::shared(),
                                             Clock::system());
    TelemetryService& telemetry = TelemetryService::shared();
    // The values are matched to the fields by position alone, so their order must follow the
    // struct. Neighbours of the same type, such as the callbacks at the end, could be swapped
    // without an error.
    settings_ = std::make_unique<SettingsWindowController>(SettingsWindowDependencies{
        SettingsStore::shared(),
        VocabularyService::shared(),
        SnippetStore::shared(),
        AuditLog::shared(),
        AudioRecoveryStore::shared(),
        RecoveryStore::shared(),
        TranscriptWAL::shared(),
        DesktopPlatform::workspace(),
        desktopEntries,
        model,
        account,
        UserDefaults::standard(),
        {[&telemetry](bool optedOut) { telemetry.setOptedOut(optedOut); },
         [&telemetry] { return telemetry.crashReporterStarted() || telemetry.analyticsStarted(); },
         [&telemetry] { telemetry.startTelemetry(); },
         [&telemetry] { telemetry.applyTelemetryOptOut(); }, telemetry.configured()},
        appDataDirectory(),
        appId(),
        SystemInfo::canRunOnDevice(),
        SystemInfo::cpuBrandString(),
        KeySources::fnVisible(),
        [this] { preview_->previewCueSet(); },
        [this] { showAuditLog(); },
        [this] { showModelDownload(); },
        {},
        {},
    });
    // Widgets must go before the application object does.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, settings_.get(), [this] {
        // The window's cue callback reaches through preview_, so the window goes before the
        // player.
        settings_.reset();
        preview_.reset();
    });
    return *settings_;
}

void DesktopAppWindows::showSettings(std::optional<SettingsSection> section) {
    settings().show(section);
}
