/*
 * Gives the shell one object through which it reaches the process's shared permissions, account,
 * stores, telemetry and windows. Its own state is small: the telemetry sink, published for as long
 * as the object lives, and the updater with its installer, which exist from startUpdater() on.
 * Status questions such as signedIn() or microphone() read the current value at the call and cache
 * nothing. Slower work comes back as a coroutine task for the caller to await, except the
 * retention sweep and user notifications, which are started and left to run.
 */
#include "App/DesktopShellServices.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QWidget>

#include "Account/AuthClient.h"
#include "App/GlobalHotkeyService.h"
#include "App/Pills/ErrorPill.h"
#include "Devices/PermissionManager.h"
#include "Platform/DesktopNotifications.h"
#include "Platform/Net/UpdateFeed.h"
#include "Platform/Net/UpdateInstaller.h"
#include "Settings/SettingsStore.h"
#include "Storage/AudioRecoveryStore.h"
#include "Storage/AuditLog.h"
#include "Storage/CaptureFiles.h"
#include "Storage/RecoveryStore.h"
#include "Storage/TranscriptWAL.h"
#include "Support/Clock.h"
#include "Transcription/NetworkReachability.h"
#include "Windows/SignIn/SignInWindowController.h"

namespace {

// Captures younger than this may still belong to a take of a starting instance.
constexpr qint64 kOrphanMinimumAgeSeconds = 5;

// The audio prune is awaited, so the three after it start only once it has finished. The clock is
// read anew for each store, so a slow first prune does not leave the others measuring from an old
// time.
QCoro::Task<> sweepStores() {
    co_await AudioRecoveryStore::shared().prune(Clock::system().now());
    RecoveryStore::shared().prune(Clock::system().now());
    AuditLog::shared().prune(Clock::system().now());
    TranscriptWAL::shared().prune(Clock::system().now());
}

}  // namespace

DesktopShellServices::DesktopShellServices() {
    TelemetrySink::setShared(&signInTelemetry_);
    QObject::connect(
        &PermissionManager::shared(), &PermissionManager::helpNeeded, [](const QString& text) {
            // The box has no parent and frees itself when closed. open() returns at once, so the
            // permission code that raised the signal is not held up until the user answers.
            auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Voxmire"), text);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        });
}

DesktopShellServices::~DesktopShellServices() {
    // The sink is a member and is destroyed right after this body; the shared pointer must not
    // outlive it.
    TelemetrySink::setShared(nullptr);
}

void DesktopShellServices::startReachability() {
    NetworkReachability::shared().start();
}

void DesktopShellServices::startTelemetry() {
    TelemetryService::shared().startTelemetry();
}

void DesktopShellServices::captureTelemetry(TelemetryService::Event event,
                                            const TelemetryService::Properties& properties) {
    TelemetryService::shared().capture(event, properties);
}

void DesktopShellServices::startUpdater(UpdateFeedDelegate& delegate) {
    // The feed works through *installer_, so the installer is made first. The delegate is set
    // before the automatic checks start, so none of their results arrives without a receiver.
    installer_ = std::make_unique<OpenFileUpdateInstaller>();
    updater_ =
        std::make_unique<UpdateFeed>(UpdateFeed::configFromBuild(), *installer_, Clock::system());
    updater_->setDelegate(&delegate);
    updater_->startAutomaticChecks();
}

// Before startUpdater() there is no feed, and the request is dropped without a message.
void DesktopShellServices::checkForUpdates() {
    if (updater_)
        updater_->checkForUpdates();
}

// Answers from the build's configuration and not from updater_, so it holds before startUpdater()
// too.
bool DesktopShellServices::checksUpdates() const {
    return UpdateFeed::configFromBuild().checksUpdates();
}

bool DesktopShellServices::registerSettingsChord(std::function<void()> onPressed) {
    GlobalHotkeyService& chord = GlobalHotkeyService::shared();
    // The callback is in place before the chord is registered, so the first press already finds
    // it.
    chord.onSettingsHotKey = std::move(onPressed);
    chord.registerHotKey(GlobalHotkeyService::settingsChord);
    return chord.isInstalled();
}

void DesktopShellServices::unregisterSettingsChord() {
    GlobalHotkeyService::shared().unregister();
}

// Ages are measured against the caller's now: with a minimum of 5 seconds, a capture made 3
// seconds before it is left alone, while one made a minute before can be adopted.
QCoro::Task<int> DesktopShellServices::adoptOrphanedCaptures(QDateTime now) {
    return AudioRecoveryStore::shared().adoption().adoptOrphanedCaptures(
        CaptureFiles::captureFolder(), now, kOrphanMinimumAgeSeconds);
}

int DesktopShellServices::recoverOrphanedTranscripts() {
    return TranscriptWAL::shared().recoverOrphanedTranscripts();
}

// The task is dropped on purpose: a QCoro task starts when called and runs on without its handle,
// so this returns while the audio prune may still be going.
void DesktopShellServices::runRetentionSweep() {
    sweepStores();
}

QCoro::Task<bool> DesktopShellServices::trayHostPresent() {
    // Qt's own answer settles the matter when it is yes; only after a no is the desktop asked for
    // a status notifier watcher, which needs an awaited call.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        co_return true;
    DesktopNotifications desktop;
    co_return co_await desktop.statusNotifierWatcherPresent();
}

void DesktopShellServices::notifyUser(const QString& summary, const QString& body) {
    // Nothing waits for the answer: a desktop without the service simply shows nothing.
    [](QString summary, QString body) -> QCoro::Task<> {
        // The strings are parameters by value and this object is a local, so all three live in the
        // coroutine's frame until the call ends, after notifyUser() has returned.
        DesktopNotifications desktop;
        co_await desktop.notify(std::move(summary), std::move(body));
    }(summary, body);
}

QCoro::Task<> DesktopShellServices::refreshPermissions() {
    return PermissionManager::shared().refresh();
}

ShellServices::PermStatus DesktopShellServices::microphone() const {
    return PermissionManager::shared().microphone();
}

ShellServices::PermStatus DesktopShellServices::accessibility() const {
    return PermissionManager::shared().accessibility();
}

bool DesktopShellServices::accessibilityOptional() const {
    return PermissionManager::shared().accessibilityOptional();
}

ShellServices::PermStatus DesktopShellServices::speechRecognition() const {
    return PermissionManager::shared().speechRecognition();
}

QCoro::Task<> DesktopShellServices::requestMicrophone() {
    co_await PermissionManager::shared().requestMicrophone();
}

QCoro::Task<> DesktopShellServices::requestSpeechRecognition() {
    co_await PermissionManager::shared().requestSpeechRecognition();
}

QCoro::Task<> DesktopShellServices::promptAccessibility() {
    co_await PermissionManager::shared().requestAccessibility();
}

void DesktopShellServices::openAccessibilitySettings() {
    PermissionManager::shared().openAccessibilitySettings();
}

bool DesktopShellServices::cloudService() const {
    return SettingsStore::shared().cloudService();
}

bool DesktopShellServices::signedIn() const {
    return AuthClient::shared().session().has_value();
}

QCoro::Task<> DesktopShellServices::restoreSession() {
    co_await AuthClient::shared().restoreSession();
}

QCoro::Task<> DesktopShellServices::signOut() {
    return AuthClient::shared().signOut();
}

void DesktopShellServices::presentSignInWindow() {
    // Does nothing when the controller has no window, so this call alone does not begin a sign-in.
    if (SignInWindowController::shared().window())
        SignInWindowController::shared().show();
}

void DesktopShellServices::setOnSignedIn(std::function<void()> callback) {
    SignInWindowController::shared().onSignedIn = std::move(callback);
}

bool DesktopShellServices::handleSignInCallback(const QUrl& url) {
    return AuthClient::shared().sdk().handleCallbackURL(url);
}

void DesktopShellServices::hideSignInWindow() {
    if (QWidget* window = SignInWindowController::shared().window())
        window->hide();
}

void DesktopShellServices::showErrorPill(const QString& text, double seconds) {
    ErrorPill::shared().show(text, seconds);
}

// Qt's result is not passed on, so the caller gets no word of whether the URL was opened.
void DesktopShellServices::openUrl(const QUrl& url) {
    QDesktopServices::openUrl(url);
}
