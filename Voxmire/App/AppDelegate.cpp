#include "App/AppDelegate.h"

#include <QApplication>
#include <QSysInfo>

#include "App/DesktopAppWindows.h"
#include "App/DesktopShellServices.h"
#include "App/DictationComposition.h"
#include "App/KeyHoldNotices.h"
#include "App/TakePresenter.h"
#include "Platform/DesktopSessionEvents.h"
#include "Platform/Loader/DesktopPlatform.h"
#include "Platform/Loader/SessionProbe.h"
#include "Platform/Log.h"
#include "Platform/SystemInfo.h"
#include "Platform/UserDefaults.h"
#include "Settings/SettingsStore.h"
#include "Storage/AuditLog.h"
#include "Storage/KeptTakeAudio.h"
#include "Storage/RecoveryStore.h"
#include "Support/Async.h"

namespace {

using PermStatus = ShellServices::PermStatus;

constexpr Clock::Duration kPermissionPollInterval = std::chrono::seconds(5);
constexpr Clock::Duration kRetentionSweepInterval = std::chrono::seconds(60);
// Cheap (one stat and one access check), and soon enough to write out what waited in memory.
constexpr Clock::Duration kDataFolderCheckInterval = std::chrono::seconds(5);
constexpr double kChordClaimedSeconds = 10.0;

// The launch events' description of this system (the property names are the analytics
// schema's).
TelemetryService::Properties launchProperties() {
    return {
        {QStringLiteral("macos_version"),
         TelemetryService::Property::string(SystemInfo::osVersion())},
        {QStringLiteral("arch"),
         TelemetryService::Property::string(QSysInfo::currentCpuArchitecture())},
    };
}

AppDelegate::Dependencies desktopDependencies() {
    static DesktopShellServices services;
    static DesktopAppWindows windows;
    static DesktopSessionEvents sessionEvents;
    return {services,
            windows,
            sessionEvents,
            DesktopPlatform::workspace(),
            DesktopPlatform::pasteboard(),
            UserDefaults::standard(),
            Clock::system(),
            QApplication::arguments(),
            std::nullopt};
}

}  // namespace

AppDelegate::AppDelegate() : AppDelegate(desktopDependencies()) {}

AppDelegate::AppDelegate(Dependencies dependencies)
    : d_(std::move(dependencies)),
      dictation_(d_.dictation.value_or(DictationHooks{})),
      updaterAuditDelegate_(SettingsStore::shared(), AuditLog::shared(), d_.clock),
      statusLine_(
          {d_.clock,
           [this](const QString& text, double seconds) {
               d_.services.showErrorPill(text, seconds);
           },
           [this](const QVariantMap& properties) {
               TelemetryService::Properties sent;
               for (auto it = properties.cbegin(); it != properties.cend(); ++it)
                   sent.insert(it.key(), TelemetryService::Property::string(it.value().toString()));
               d_.services.captureTelemetry(TelemetryService::Event::errorEncountered, sent);
           }}),
      tray_({.services = d_.services,
             .windows = d_.windows,
             .workspace = d_.workspace,
             .pasteboard = d_.pasteboard,
             .settings = SettingsStore::shared(),
             .clock = d_.clock,
             .statusLine = statusLine_,
             .updater = updaterAuditDelegate_,
             .dictation = dictation_}) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching() {
    d_.services.startReachability();
    qCInfo(lcApp).noquote() << "Voxmire launching";
    // Retention and kept-audio changes reach the stores, which live above the settings.
    SettingsStore::shared().setStoreHooks({
        [](SettingsStore::AuditLogRetention r) { AuditLog::shared().applyRetention(r); },
        [](SettingsStore::RecoveryRetention r) { RecoveryStore::shared().applyRetention(r); },
        [] { deleteKeptTakes(); },
    });
    checkDataFolder();
    tray_.setupStatusItem();
    if (!d_.dictation)
        setupDictation();
    registerSettingsHotkey();
    installSignInCallback();
    observeWakeAndActivation();
    startRetentionSweepTimer();
    d_.services.startTelemetry();
    recordLaunch();
    startUpdater();
    d_.windows.setOnPermissionChange([self = QPointer(this)] {
        if (self)
            self->checkAccessibilityTrust();
    });
    if (!d_.defaults.boolValue(QString::fromLatin1(kWelcomeAcknowledgedKey)))
        d_.windows.showWelcomeWindow();
    // Posted: the leftovers below are taken in before it begins.
    startTask([self = QPointer(this)] { return runLaunchTasks(self); });
    if (d_.arguments.contains(QString::fromLatin1(kFaultArgument)))
        return;
    recoverLeftovers(this);
}

void AppDelegate::setupDictation() {
    presenter_ = std::make_unique<TakePresenter>(TakePresenter::Dependencies{
        .services = d_.services,
        .statusLine = statusLine_,
        .updater = updaterAuditDelegate_,
        .clock = d_.clock,
        .refreshStatusMenu = [this] { tray_.refreshStatusMenu(); },
        .showRecordingCounter =
            [this](const std::optional<QString>& text) { tray_.showRecordingCounter(text); },
        .copyRecoveredDictation =
            [this](const QUuid& entry) { return tray_.copyRecoveredDictation(entry); },
    });
    composition_ = std::make_unique<DictationComposition>(*presenter_);
    presenter_->follow(composition_->orchestrator());
    HotkeyService& hotkey = composition_->hotkey();
    keyHoldNotices_ = std::make_unique<KeyHoldNotices>(KeyHoldNotices::Dependencies{
        .clock = d_.clock,
        .releaseCanBeLost = [&hotkey] { return hotkey.releaseCanBeLost(); },
        .pressableByAnyProcess = [&hotkey] { return hotkey.pressableByAnyProcess(); },
        .pillShown =
            [] {
                return SessionProbe::choice().pill != PlatformChoice::Pill::none &&
                       SettingsStore::shared().showPill();
            },
        .soundsOn = [] { return SettingsStore::shared().playSounds(); },
        .playStartCue = [this] { presenter_->playStartCue(); },
        .showPill = [this](const QString& text,
                           double seconds) { presenter_->showErrorPill(text, seconds); },
        .notify = [this](const QString& summary,
                         const QString& body) { d_.services.notifyUser(summary, body); },
    });
    keyHoldNotices_->follow(composition_->orchestrator());
    dictation_ = composition_->hooks();
}

void AppDelegate::recordLaunch() {
    const TelemetryService::Properties properties = launchProperties();
    d_.services.captureTelemetry(TelemetryService::Event::appLaunched, properties);
    const QString key = QString::fromLatin1(kHasLaunchedBeforeKey);
    if (d_.defaults.boolValue(key))
        return;
    d_.services.captureTelemetry(TelemetryService::Event::appFirstRun, properties);
    d_.defaults.set(key, true);
}

void AppDelegate::startUpdater() {
    updaterAuditDelegate_.isDictationInFlight = [self = QPointer(this)] {
        return self && self->dictationInFlight();
    };
    d_.services.startUpdater(updaterAuditDelegate_);
}

bool AppDelegate::dictationInFlight() const {
    return dictation_.phase() != DictationOrchestrator::Phase::idle ||
           dictation_.activeDeliveries() > 0;
}

QCoro::Task<> AppDelegate::recoverLeftovers(QPointer<AppDelegate> self) {
    // Both run now, inside the launch; only the adoption's file work is awaited. The
    // transcripts come first: they settle their takes' captures, which are then not adopted.
    const int recovered = self->d_.services.recoverOrphanedTranscripts();
    auto adoption = self->d_.services.adoptOrphanedCaptures(self->d_.clock.now());
    const int adopted = co_await adoption;
    if (self && (adopted > 0 || recovered > 0))
        self->tray_.refreshStatusMenu();
}

QCoro::Task<> AppDelegate::runLaunchTasks(QPointer<AppDelegate> self) {
    if (!self)
        co_return;
    ShellServices& services = self->d_.services;
    co_await services.refreshPermissions();
    if (!self)
        co_return;
    const bool welcomeOpen = self->d_.windows.welcomeWindowOpen();
    if (!welcomeOpen && services.microphone() != PermStatus::granted)
        co_await services.requestMicrophone();
    if (self && SettingsStore::shared().showLivePartials() &&
        services.speechRecognition() == PermStatus::unknown)
        co_await services.requestSpeechRecognition();
    if (self && !welcomeOpen) {
        co_await services.promptAccessibility();
        co_await services.refreshPermissions();
    }
    if (!self)
        co_return;
    const bool tapInstalled = self->dictation_.startHotkey();
    if (!tapInstalled)
        qCInfo(lcApp).noquote() << "hotkey not installed — " +
                                       self->dictation_.whyHotkeyNotInstalled();
    self->startPermissionPoll();
    self->tray_.refreshStatusMenu();
    // Without a cloud service there is no session to restore and no sign-in to offer.
    if (!services.cloudService())
        co_return;
    co_await services.restoreSession();
    if (!self)
        co_return;
    // A credential is minted for the signed-in user only: after the session is restored.
    self->dictation_.prefetchStreamingCredential();
    if (!services.signedIn()) {
        if (self->d_.windows.welcomeWindowOpen())
            self->d_.windows.setOnWelcomeClose([self] {
                if (self)
                    self->showSignInIfSignedOut();
            });
        else
            services.presentSignInWindow();
    }
    self->tray_.refreshStatusMenu();
}

void AppDelegate::showSignInIfSignedOut() {
    if (!d_.services.signedIn())
        d_.services.presentSignInWindow();
}

void AppDelegate::registerSettingsHotkey() {
    const bool installed = d_.services.registerSettingsChord([self = QPointer(this)] {
        if (self)
            self->tray_.showSettings();
    });
    if (!installed)
        statusLine_.flashStatus(
            QStringLiteral("Ctrl+Alt+Super+, is claimed by another app — open Settings "
                           "from the menu"),
            kChordClaimedSeconds);
}

void AppDelegate::installSignInCallback() {
    d_.services.setOnSignedIn([self = QPointer(this)] {
        if (self)
            QMetaObject::invokeMethod(&self->tray_, &TrayMenu::refreshStatusMenu,
                                      Qt::QueuedConnection);
    });
}

void AppDelegate::observeWakeAndActivation() {
    connect(&d_.sessionEvents, &SessionEvents::didWake, this,
            [this] { authHeartbeat(this, QStringLiteral("[auth-heartbeat] wake → bootstrap")); });
    connect(&d_.sessionEvents, &SessionEvents::didBecomeActive, this, [this] {
        authHeartbeat(this, QStringLiteral("[auth-heartbeat] becomeActive → bootstrap"));
    });
}

QCoro::Task<> AppDelegate::authHeartbeat(QPointer<AppDelegate> self, QString line) {
    if (!self->d_.services.cloudService())
        co_return;
    qCInfo(lcApp).noquote() << line;
    co_await self->d_.services.restoreSession();
}

void AppDelegate::startRetentionSweepTimer() {
    scheduleRetentionSweep();
    connect(&d_.sessionEvents, &SessionEvents::didWake, this,
            [this] { d_.services.runRetentionSweep(); });
}

void AppDelegate::scheduleRetentionSweep() {
    d_.clock.schedule(kRetentionSweepInterval, this, [this] {
        d_.services.runRetentionSweep();
        scheduleRetentionSweep();
    });
}

void AppDelegate::checkDataFolder() {
    const QString message = DataFolderAccess::unwritableMessage(dataFolder_.folder());
    switch (dataFolder_.check()) {
        case DataFolderAccess::Change::lost:
            statusLine_.showError(message, QStringLiteral("Voxmire can't write its data folder"),
                                  false);
            break;
        case DataFolderAccess::Change::regained:
            statusLine_.clearIfUnchanged(message);
            d_.services.runRetentionSweep();
            break;
        case DataFolderAccess::Change::none:
            break;
    }
    d_.clock.schedule(kDataFolderCheckInterval, this, [this] { checkDataFolder(); });
}

void AppDelegate::startPermissionPoll() {
    const int generation = ++permissionPollGeneration_;
    lastObservedAccessibility_ = d_.services.accessibility();
    schedulePermissionPoll(generation);
}

void AppDelegate::schedulePermissionPoll(int generation) {
    d_.clock.schedule(kPermissionPollInterval, this, [this, generation] {
        if (generation != permissionPollGeneration_)
            return;
        checkAccessibilityTrust();
        schedulePermissionPoll(generation);
    });
}

void AppDelegate::checkAccessibilityTrust() {
    startTask([self = QPointer(this)]() -> QCoro::Task<> {
        if (!self)
            co_return;
        const PermStatus previous = self->lastObservedAccessibility_;
        co_await self->d_.services.refreshPermissions();
        if (!self)
            co_return;
        const PermStatus now = self->d_.services.accessibility();
        self->lastObservedAccessibility_ = now;
        // Where synthetic keys type without it, the bus going off leaves the key working.
        if (previous == PermStatus::granted && now != PermStatus::granted &&
            !self->d_.services.accessibilityOptional()) {
            qCInfo(lcPerm).noquote() << "Accessibility permission revoked while running";
            self->dictation_.stopHotkey();
            self->statusLine_.showError(
                QStringLiteral("Accessibility access was turned off — re-enable it "
                               "to use Voxmire"),
                std::nullopt, true);
        } else if (previous != PermStatus::granted && now == PermStatus::granted) {
            self->dictation_.startHotkey();
        }
        self->tray_.refreshStatusMenu();
    });
}

void AppDelegate::signOut() {
    startTask([self = QPointer(this)]() -> QCoro::Task<> {
        if (!self)
            co_return;
        co_await self->d_.services.signOut();
        if (!self)
            co_return;
        self->tray_.refreshStatusMenu();
        self->d_.services.presentSignInWindow();
    });
}

void AppDelegate::checkForUpdates() {
    d_.services.checkForUpdates();
}

void AppDelegate::applicationWillTerminate() {
    ++permissionPollGeneration_;
    tray_.showRecordingCounter(std::nullopt);
    dictation_.stopHotkey();
    d_.services.unregisterSettingsChord();
    dictation_.terminate();
}

void AppDelegate::handleGetURLEvent(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid()) {
        qCCritical(lcApp).noquote()
            << "[oauth] handleGetURLEvent: malformed event, no URL extractable";
        return;
    }
    const auto orUnknown = [](const QString& part) {
        return part.isEmpty() ? QStringLiteral("?") : part;
    };
    qCInfo(lcApp).noquote() << QStringLiteral("[oauth] handleGetURLEvent received: %1://%2%3")
                                   .arg(orUnknown(url.scheme()), orUnknown(url.host()), url.path());
    // QUrl lowers the scheme, so the exact-case check reads the text itself.
    if (!text.startsWith(QStringLiteral("voxmire:"))) {
        qCInfo(lcApp).noquote() << "[oauth] handleGetURLEvent ignoring non-voxmire scheme";
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, url] { dispatchOAuthCallback(url); }, Qt::QueuedConnection);
}

void AppDelegate::dispatchOAuthCallback(const QUrl& url) {
    const bool accepted = d_.services.handleSignInCallback(url);
    qCInfo(lcApp).noquote()
        << (accepted ? "[oauth] callback URL handed to the auth client; the session follows "
                       "from its state changes"
                     : "[oauth] callback URL handed to the auth client; it matched no pending "
                       "sign-in");
    // Any program can send a URL of our scheme: only a sign-in's own callback closes it.
    if (accepted)
        d_.services.hideSignInWindow();
}
