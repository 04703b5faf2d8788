/*
 * Owns the tray icon and its menu and carries out what the menu's items ask for. menuState gathers
 * the current state from settings, stores and services, StatusMenu::rebuild brings the menu to it,
 * and refreshStatusIcon updates the icon. Signals from the status line, the updater, the workspace
 * and the model download lead back to these steps. menuOpen_ and rebuildPending_ hold a rebuild
 * back while the user is in the menu. Before setupStatusItem there is neither icon nor menu, and
 * refreshes do nothing. Work that waits runs as a task holding a QPointer to this object.
 */
#include "App/Tray/TrayMenu.h"

#include <QApplication>
#include <QLocale>
#include <QPalette>

#include "App/Tray/MenuKeyEquivalents.h"
#include "App/Tray/StatusGlyph.h"
#include "App/Tray/SupportRequest.h"
#include "Devices/InjectQueue.h"
#include "Orchestrator/TakeMessages.h"
#include "Platform/Log.h"
#include "Platform/SystemInfo.h"
#include "Settings/OutputMode.h"
#include "Settings/SettingsStore.h"
#include "Storage/AudioRecoveryStore.h"
#include "Storage/RecoveryStore.h"
#include "Support/AppIdentity.h"
#include "Support/Async.h"
#include "Support/BuildConfig.h"
#include "Transcription/ModelDownloader.h"

namespace {

using Mode = SettingsTypes::TranscriptionMode;
using PermStatus = ShellServices::PermStatus;

// Tray panels usually follow the desktop's colour scheme; a dark window colour means a dark
// panel, which needs the light glyph.
bool panelIsDark() {
    // Lightness runs from 0 to 255, so 128 halves the range: a window colour of #202020 has
    // lightness 32 and counts as dark.
    return QApplication::palette().color(QPalette::Window).lightness() < 128;
}

// An empty build value becomes "?", the same text that StatusMenuState starts with for the
// version.
QString orUnknown(const char* value) {
    const QString text = QString::fromUtf8(value);
    return text.isEmpty() ? QStringLiteral("?") : text;
}

// Both identifiers of this application (release and development build): activating one of
// its own windows leaves the cleanup label on the application the user dictates into.
bool isOwnApplication(const QString& bundle) {
    return bundle == QStringLiteral("com.voxmire.Voxmire") ||
           bundle == QStringLiteral("com.voxmire.Voxmire.dev") || bundle == appId();
}

// The processor does not change while the application runs.
bool canRunOnDevice() {
    static const bool answer = SystemInfo::canRunOnDevice();
    return answer;
}

}  // namespace

// The two helpers read d_, because `dependencies` has already been moved from; d_ must therefore
// stay declared before them in the class. Their callbacks capture this, so the helpers must not
// outlive the object.
TrayMenu::TrayMenu(Dependencies dependencies)
    : d_(std::move(dependencies)),
      recoveryActions_({RecoveryStore::shared(), AudioRecoveryStore::shared(), d_.pasteboard,
                        [this] { refreshStatusMenu(); }}),
      insertionActions_(
          {RecoveryStore::shared(), AudioRecoveryStore::shared(), d_.pasteboard,
           InjectQueue::shared(), d_.settings, d_.dictation,
           [this](const AudioRecoveryStore::Entry& entry) { return savedAudioRetryRoute(entry); },
           [this](const QString& message) { d_.statusLine.showError(message, std::nullopt, true); },
           [this] { refreshStatusMenu(); }}) {
    // These signals may arrive before setupStatusItem; both halves of refreshStatusMenu return
    // early while the menu and the icon are null.
    connect(&d_.statusLine, &StatusLine::changed, this, &TrayMenu::refreshStatusMenu);
    connect(&d_.updater, &UpdaterAuditDelegate::stateChanged, this, &TrayMenu::refreshStatusMenu);
}

TrayMenu::~TrayMenu() = default;

// Creates the menu and the icon, fills the menu, then shows the icon. The aboutToShow handler
// below has to be connected before the first rebuildMenu, whose watchMenus connects menuOpened to
// the same signal. Qt calls slots in the order of connection, so an opening first clears menuOpen_
// and rebuilds, then sets menuOpen_. In the reverse order the menu would count as closed while it
// is on screen.
void TrayMenu::setupStatusItem() {
    statusMenu_ = std::make_unique<QMenu>();
    // A menu never takes the keyboard focus from the application the user dictates into.
    statusMenu_->setAttribute(Qt::WA_ShowWithoutActivating);
    new MenuKeyEquivalents(*statusMenu_);
    connect(statusMenu_.get(), &QMenu::aboutToShow, this, [this] {
        if (const auto frontmost = d_.workspace.frontmostApplication())
            rememberFrontmostApp(*frontmost);
        // A new opening: the menu shows the state of now.
        menuOpen_ = false;
        // With menuOpen_ still set from an opening whose end was not reported, this call would
        // only mark a rebuild as pending and the menu would open with old content.
        rebuildMenu();
    });
    // A first icon with the idle phase and no badge; refreshStatusIcon at the end of this method
    // puts in the real phase and badge.
    statusItem_ = std::make_unique<QSystemTrayIcon>(
        StatusGlyph::icon(DictationOrchestrator::Phase::idle, false, panelIsDark()));
    statusItem_->setToolTip(StatusGlyph::accessibleDescription(false));
    if (const auto frontmost = d_.workspace.frontmostApplication())
        rememberFrontmostApp(*frontmost);
    connect(&d_.workspace, &Workspace::applicationActivated, this,
            [this](const RunningApplication& application) {
                // A switch to one of Voxmire's own windows changes nothing that the menu shows, so
                // it causes no refresh.
                if (rememberFrontmostApp(application))
                    refreshStatusMenu();
            });
    // The menu follows the model download (equal states are not signalled).
    connect(&ModelDownloader::shared(), &ModelDownloader::stateChanged, this,
            &TrayMenu::refreshStatusMenu);
    // The menu is filled before it is handed to the tray icon, so that the icon does not start out
    // with an empty one.
    rebuildMenu();
    statusItem_->setContextMenu(statusMenu_.get());
    statusItem_->show();
    // A tray may still appear later (the icon then shows up); until then the application
    // runs without one and quits on SIGTERM.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        qCWarning(lcApp).noquote()
            << "[status-item] no system tray on this desktop — Voxmire keeps running; quit it "
               "with SIGTERM or Ctrl+C";
        startTask([self = QPointer(this)] { return tellWhenNoTrayHost(self); });
    }
    refreshStatusIcon();
}

// Takes the pointer by value, so the coroutine keeps its own copy while it is suspended. The
// object may be destroyed during the wait, hence the second check of self before the notification.
// When a tray host is present after all, the user is told nothing.
QCoro::Task<> TrayMenu::tellWhenNoTrayHost(QPointer<TrayMenu> self) {
    if (!self)
        co_return;
    const bool host = co_await self->d_.services.trayHostPresent();
    if (!self || host)
        co_return;
    // Without the menu, saved audio and recovered dictations cannot be reached: say so once.
    self->d_.services.notifyUser(
        QStringLiteral("Voxmire has no menu on this desktop"),
        QStringLiteral(
            "This desktop shows no tray icons, so Voxmire's menu — with your saved audio and "
            "recovered dictations — cannot open. Dictation still works. To get the menu, "
            "install a tray host (on GNOME: the \"AppIndicator and KStatusNotifierItem "
            "Support\" extension, package gnome-shell-extension-appindicator) and log in "
            "again."));
}

// Returns whether the application was taken as the new dictation target. An empty identifier or
// one of Voxmire's own leaves the remembered pair as it was. Activating the same application again
// also returns true; the refresh that follows then finds an equal state.
bool TrayMenu::rememberFrontmostApp(const RunningApplication& application) {
    const QString& bundle = application.bundleIdentifier;
    if (bundle.isEmpty() || isOwnApplication(bundle))
        return false;
    lastNonVoxmireFrontmostBundle_ = bundle;
    // An application without a name is shown by its identifier, so the name and the identifier are
    // set together.
    lastNonVoxmireFrontmostName_ =
        application.localizedName.isEmpty() ? bundle : application.localizedName;
    return true;
}

// Takes a fresh snapshot on each call and changes nothing. Some fields build on earlier ones:
// transcriptionMode must be filled before effectiveMode and needsModel, and canRunOnDevice before
// needsModel, or these would be worked out from the defaults.
StatusMenuState TrayMenu::menuState() const {
    const SettingsStore& store = d_.settings;
    StatusMenuState state;
    state.phase = d_.dictation.phase();
    state.signedIn = d_.services.signedIn();
    state.cloudService = d_.services.cloudService();
    state.updateFeed = d_.services.checksUpdates();
    state.update = d_.updater.state();
    state.appVersion = orUnknown(BuildConfig::version);
    state.microphone = d_.services.microphone();
    // Where synthetic keys type without it, Accessibility missing is no warning.
    state.accessibilityGranted =
        d_.services.accessibility() == PermStatus::granted || d_.services.accessibilityOptional();
    state.lastError = d_.statusLine.text();
    state.defaultMode = store.defaultOutputMode();
    state.transcriptionMode = store.transcriptionMode();
    state.effectiveMode =
        effectiveOutputMode(lastNonVoxmireFrontmostBundle_, state.transcriptionMode == Mode::local);
    state.frontmostAppName = lastNonVoxmireFrontmostName_;
    state.vocabularyBiasing = store.vocabularyBiasingEnabled();
    state.contextBiasing = store.contextBiasingEnabled();
    state.diffModal = store.showVerbatimDiffModal();
    state.livePreview = store.showLivePartials();
    state.canRunOnDevice = canRunOnDevice();
    state.localModelUsable = d_.dictation.localModelUsable();
    // In cloud mode the test stops at the first condition and the model folder is not looked up.
    // Local mode on a capable computer without an installed model gives true.
    state.needsModel = state.transcriptionMode == Mode::local && state.canRunOnDevice &&
                       !ModelDownloader::shared().installedModelFolder();
    state.lastTranscript = d_.dictation.lastTranscript();
    state.recovered = RecoveryStore::shared().entries();
    state.savedAudio = AudioRecoveryStore::shared().entries();
    return state;
}

// The icon is brought up to date even when the open menu makes rebuildMenu wait, so a change of
// phase shows at once.
void TrayMenu::refreshStatusMenu() {
    rebuildMenu();
    refreshStatusIcon();
}

// Brings the menu to the current state, or notes that this is due. Several refreshes during one
// opening leave a single pending rebuild, and since menuState is read when the rebuild runs, the
// menu gets the latest state, not the one at the time of the first refresh.
void TrayMenu::rebuildMenu() {
    if (!statusMenu_)
        return;
    // Items replaced under the pointer close the submenu the user is in (a tray host drops
    // a submenu whose item left the layout): an open menu waits until it closes.
    if (menuOpen_) {
        rebuildPending_ = true;
        return;
    }
    rebuildPending_ = false;
    StatusMenu::rebuild(*statusMenu_, menuState(), *this);
    // A rebuild can add submenus, which need the same connections as the ones before them.
    watchMenus();
}

// Connects the open and close signals of the menu and its submenus. It runs after each rebuild,
// and Qt::UniqueConnection keeps repeated calls from stacking up connections. That check works for
// member functions but not for lambdas, so the slots have to stay methods.
void TrayMenu::watchMenus() {
    QList<QMenu*> menus = statusMenu_->findChildren<QMenu*>();
    // findChildren goes down through nested submenus but leaves out the menu it is called on.
    menus << statusMenu_.get();
    for (QMenu* menu : menus) {
        connect(menu, &QMenu::aboutToShow, this, &TrayMenu::menuOpened, Qt::UniqueConnection);
        // An activated item closes the menu in every tray host, which may not say so.
        connect(menu, &QMenu::triggered, this, &TrayMenu::menuClosed, Qt::UniqueConnection);
    }
    // Hiding counts for the top menu alone: when a submenu closes, the user may still be in its
    // parent, and a rebuild then could replace items under the pointer.
    connect(statusMenu_.get(), &QMenu::aboutToHide, this, &TrayMenu::menuClosed,
            Qt::UniqueConnection);
}

void TrayMenu::menuOpened() {
    menuOpen_ = true;
}

// May be called more than once for one closing, by an activated item and by the hiding menu. The
// repeat does no harm, as the first call's rebuild has cleared rebuildPending_.
void TrayMenu::menuClosed() {
    menuOpen_ = false;
    if (rebuildPending_)
        rebuildMenu();
}

void TrayMenu::refreshStatusIcon() {
    if (!statusItem_)
        return;
    // The badge stands for saved audio; recovered texts do not set it.
    const bool badge = !AudioRecoveryStore::shared().entries().isEmpty();
    statusItem_->setIcon(StatusGlyph::icon(d_.dictation.phase(), badge, panelIsDark(),
                                           recordingCounter_.value_or(QString())));
    const QString description = StatusGlyph::accessibleDescription(badge);
    // While a counter is set, the tooltip carries it too: with "0:12" it ends in "· recording
    // 0:12".
    statusItem_->setToolTip(
        recordingCounter_ ? QStringLiteral("%1 · recording %2").arg(description, *recordingCounter_)
                          : description);
}

// Sets the recording time on the icon, or removes it when given none. An unchanged text returns
// early, and a new one touches just the icon and its tooltip, so a running counter does not
// rebuild the menu.
void TrayMenu::showRecordingCounter(const std::optional<QString>& text) {
    if (recordingCounter_ == text)
        return;
    recordingCounter_ = text;
    refreshStatusIcon();
}

// True means that the entry was in the store and the copy was started, not that it has finished:
// recoverCopy runs as a task. An unknown identifier returns false and starts nothing.
bool TrayMenu::copyRecoveredDictation(const QUuid& entry) {
    const QVariant represented(entry.toString());
    if (!RecoveryMenuActions::findEntry(RecoveryStore::shared().entries(), represented))
        return false;
    recoverCopy(represented);
    return true;
}

// Applies the menu's own routing rule to the settings and model state at the moment of the call.
// The constructor gives it to insertionActions_, so both follow one rule.
StatusMenu::RetryRoute TrayMenu::savedAudioRetryRoute(
    const AudioRecoveryStore::Entry& entry) const {
    return StatusMenu::savedAudioRetryRoute(entry, d_.settings.transcriptionMode(),
                                            canRunOnDevice(), d_.dictation.localModelUsable());
}

// The same operation as the process's own update check.
void TrayMenu::restartForUpdate() {
    d_.services.checkForUpdates();
}

void TrayMenu::recheckPerms() {
    startTask([self = QPointer(this)] { return recheckPermissions(self); });
}

// Refreshes the permissions and reports the outcome in the status line. The earlier values must be
// read before the wait, as they are what the new ones are compared with; after it, self is checked
// before services is used again.
QCoro::Task<> TrayMenu::recheckPermissions(QPointer<TrayMenu> self) {
    // Posted: the menu may be gone by the time it runs.
    if (!self)
        co_return;
    ShellServices& services = self->d_.services;
    const PermStatus micBefore = services.microphone();
    const PermStatus axBefore = services.accessibility();
    co_await services.refreshPermissions();
    if (!self)
        co_return;
    const PermStatus mic = services.microphone();
    const PermStatus ax = services.accessibility();
    // Runs whenever the permission is granted, not just when it has changed.
    if (ax == PermStatus::granted)
        self->d_.dictation.startHotkey();
    const QString time =
        QLocale().toString(self->d_.clock.now().toLocalTime().time(), QStringLiteral("h:mm:ss AP"));
    QStringList missing;
    if (mic != PermStatus::granted)
        missing << QStringLiteral("Microphone");
    // Where accessibility is optional, its absence is not reported, in line with menuState.
    if (ax != PermStatus::granted && !services.accessibilityOptional())
        missing << QStringLiteral("Accessibility");
    QString message;
    // A change takes precedence over what is still missing. If the microphone goes from denied to
    // granted while a required Accessibility is denied, the message is "Permissions updated"; a
    // further check without changes says "Still missing: Accessibility".
    if (mic != micBefore || ax != axBefore)
        message = QStringLiteral("✓ Permissions updated · ") + time;
    else if (!missing.isEmpty())
        message = QStringLiteral("Still missing: ") + missing.join(QStringLiteral(", ")) +
                  QStringLiteral(" · ") + time;
    else
        message = QStringLiteral("✓ Permissions OK · ") + time;
    self->d_.statusLine.flashStatus(message, 4);
}

void TrayMenu::promptMic() {
    startTask([self = QPointer(this)]() -> QCoro::Task<> {
        if (!self)
            co_return;
        co_await self->d_.services.requestMicrophone();
        // The answer to the request may alter the microphone state, which the menu reads again
        // here.
        if (self)
            self->refreshStatusMenu();
    });
}

// Asks first, then refreshes the permissions, then opens the settings. Each wait can outlast this
// object, so self is checked after both.
void TrayMenu::openAxSettings() {
    startTask([self = QPointer(this)]() -> QCoro::Task<> {
        if (!self)
            co_return;
        co_await self->d_.services.promptAccessibility();
        if (!self)
            co_return;
        co_await self->d_.services.refreshPermissions();
        if (self)
            self->d_.services.openAccessibilitySettings();
    });
}

void TrayMenu::showSignIn() {
    d_.services.presentSignInWindow();
}

// Stores the default mode for dictation, not the effective mode of the frontmost application. A
// value that is not a string, or a string that names no mode, leaves the setting unchanged.
void TrayMenu::setCleanupMode(const QVariant& represented) {
    if (represented.typeId() != QMetaType::QString)
        return;
    if (const auto mode = fromRawValue<OutputMode>(represented.toString()))
        d_.settings.setDefaultOutputMode(*mode);
}

// Stores the chosen mode after the same checks of type and name as setCleanupMode. Choosing the
// device without an installed model leaves the old mode in force, so the user has to choose it
// again once the download is done.
void TrayMenu::setTranscriptionMode(const QVariant& represented) {
    if (represented.typeId() != QMetaType::QString)
        return;
    const auto mode = fromRawValue<Mode>(represented.toString());
    if (!mode)
        return;
    // Choosing the device before its model is installed offers the download instead.
    if (*mode == Mode::local && canRunOnDevice() &&
        !ModelDownloader::shared().installedModelFolder()) {
        d_.windows.showModelDownload();
        refreshStatusMenu();
        return;
    }
    d_.settings.setTranscriptionMode(*mode);
}

// This and the next three switches invert the stored setting, not the item's check mark, so the
// setting decides even if the menu shows an older state.
void TrayMenu::toggleVocabularyBiasing() {
    d_.settings.setVocabularyBiasingEnabled(!d_.settings.vocabularyBiasingEnabled());
}

void TrayMenu::toggleContextBiasing() {
    d_.settings.setContextBiasingEnabled(!d_.settings.contextBiasingEnabled());
}

void TrayMenu::toggleDiffModal() {
    d_.settings.setShowVerbatimDiffModal(!d_.settings.showVerbatimDiffModal());
}

void TrayMenu::toggleLivePreview() {
    d_.settings.setShowLivePartials(!d_.settings.showLivePartials());
}

void TrayMenu::pasteLastTranscript() {
    startTask([self = QPointer(this)]() -> QCoro::Task<> {
        if (self)
            co_await self->insertionActions_.pasteLastTranscript();
    });
}

// The represented value is captured by copy, because the menu item it came from may have been
// replaced by the time the task runs.
void TrayMenu::recoverInsert(const QVariant& represented) {
    startTask([self = QPointer(this), represented]() -> QCoro::Task<> {
        if (self)
            co_await self->insertionActions_.recoverInsert(represented);
    });
}

void TrayMenu::recoverCopy(const QVariant& represented) {
    startTask([self = QPointer(this), represented]() -> QCoro::Task<> {
        if (self)
            co_await self->recoveryActions_.recoverCopy(represented);
    });
}

// Discarding and clearing call their helper directly, without a task, unlike inserting, copying
// and retrying, which are awaited.
void TrayMenu::recoverDiscard(const QVariant& represented) {
    recoveryActions_.recoverDiscard(represented);
}

void TrayMenu::recoverClearAll() {
    recoveryActions_.recoverClearAll();
}

// The helper can ask for the route through the callback set in the constructor, so a change of
// mode since the menu was drawn is taken into account there.
void TrayMenu::audioRecoverRetry(const QVariant& represented) {
    startTask([self = QPointer(this), represented]() -> QCoro::Task<> {
        if (self)
            co_await self->insertionActions_.audioRecoverRetry(represented);
    });
}

void TrayMenu::audioRecoverDiscard(const QVariant& represented) {
    recoveryActions_.audioRecoverDiscard(represented);
}

void TrayMenu::audioRecoverClearAll() {
    recoveryActions_.audioRecoverClearAll();
}

void TrayMenu::showAuditLog() {
    d_.windows.showAuditLog();
}

void TrayMenu::openVocabulary() {
    d_.windows.showSettings(SettingsSection::vocabulary);
}

void TrayMenu::openSnippets() {
    d_.windows.showSettings(SettingsSection::snippets);
}

void TrayMenu::showSettings() {
    // No section is named here, whereas the vocabulary and snippets items each ask for their own.
    d_.windows.showSettings(std::nullopt);
}

void TrayMenu::showModelDownload() {
    d_.windows.showModelDownload();
}

void TrayMenu::quit() {
    QApplication::quit();
}

// Collects the diagnostics at the moment of the click and opens the mail in the user's mail
// application. If no valid URL comes out, the failure is logged and nothing opens.
void TrayMenu::openSupportEmail() {
    SupportRequest::Diagnostics diagnostics;
    diagnostics.appVersion = orUnknown(BuildConfig::version);
    diagnostics.build = orUnknown(BuildConfig::buildNumber);
    diagnostics.osVersion = SystemInfo::osVersion();
    diagnostics.hardwareModel = SystemInfo::hardwareModel();
    diagnostics.transcriptionMode = d_.settings.transcriptionMode() == Mode::local
                                        ? QStringLiteral("On-device")
                                        : QStringLiteral("Cloud");
    // The line goes through errorReasonCode instead of into the mail as it stands. With no status
    // line the field stays unset, and the mail has no "Last error" line.
    if (const auto& line = d_.statusLine.text())
        diagnostics.lastErrorReason = errorReasonCode(*line);
    // Counts saved audio, not recovered texts; at 0 the mail leaves the line out.
    diagnostics.pendingRecoveries = AudioRecoveryStore::shared().entries().size();
    const std::optional<QUrl> mail = SupportRequest::supportMailURL(diagnostics);
    if (!mail) {
        qCCritical(lcApp).noquote() << "support: could not build mailto URL";
        return;
    }
    d_.services.openUrl(*mail);
}
