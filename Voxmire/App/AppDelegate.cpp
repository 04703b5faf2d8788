#include "AppDelegate.h"

#include <QApplication>
#include <QPalette>

#include "Account/AuthClient.h"
#include "Account/SignInWindowController.h"
#include "App/SettingsStore.h"
#include "App/StatusGlyph.h"
#include "Platform/Log.h"
#include "Storage/AuditLog.h"
#include "Storage/KeptTakeAudio.h"
#include "Storage/PendingErasure.h"
#include "Storage/RecoveryStore.h"
#include "Support/FileStore.h"

namespace {

// Tray panels usually follow the desktop's colour scheme; a dark window colour means a dark
// panel, which needs the light glyph.
bool panelIsDark() {
    return QApplication::palette().color(QPalette::Window).lightness() < 128;
}

// The data folder every store keeps its files in, made private before anything is
// written there.
void createDataFolder() {
    const QString folder = appDataDirectory();
    if (!folder.isEmpty() && !FileStore::makePrivateFolder(folder))
        qCWarning(lcApp).noquote()
            << QStringLiteral("[app] cannot create the data folder %1").arg(folder);
}

}  // namespace

AppDelegate::AppDelegate() = default;

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching() {
    qCInfo(lcApp).noquote() << "Voxmire launching";
    // Retention and kept-audio changes reach the stores, which live above the settings.
    SettingsStore::shared().setStoreHooks({
        [](SettingsStore::AuditLogRetention r) { AuditLog::shared().applyRetention(r); },
        [](SettingsStore::RecoveryRetention r) { RecoveryStore::shared().applyRetention(r); },
        [] { deleteKeptTakes(); },
    });
    createDataFolder();
    setupStatusItem();
}

void AppDelegate::setupStatusItem() {
    statusMenu_ = std::make_unique<QMenu>();
    statusMenu_->addAction(QStringLiteral("Quit Voxmire"), QKeySequence(QStringLiteral("Ctrl+Q")),
                           qApp, &QApplication::quit);
    statusItem_ = std::make_unique<QSystemTrayIcon>(
        StatusGlyph::icon(DictationPhase::idle, false, panelIsDark()));
    statusItem_->setToolTip(StatusGlyph::accessibleDescription(false));
    statusItem_->setContextMenu(statusMenu_.get());
    statusItem_->show();
    // A tray may still appear later (the icon then shows up); until then the application
    // runs without one and quits on SIGTERM.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        qCWarning(lcApp).noquote()
            << "[status-item] no system tray on this desktop — Voxmire keeps running; quit it "
               "with SIGTERM or Ctrl+C";
    }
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
    const bool accepted = AuthClient::shared().sdk().handleCallbackURL(url);
    qCInfo(lcApp).noquote()
        << (accepted ? "[oauth] callback URL handed to the auth client; the session follows "
                       "from its state changes"
                     : "[oauth] callback URL handed to the auth client; it matched no pending "
                       "sign-in");
    if (QWidget* window = SignInWindowController::shared().window())
        window->hide();
}
