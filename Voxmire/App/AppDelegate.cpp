#include "AppDelegate.h"

#include <QApplication>
#include <QPainter>

#include "App/SettingsStore.h"
#include "Platform/Log.h"
#include "Storage/AuditLog.h"
#include "Storage/KeptTakeAudio.h"
#include "Storage/PendingErasure.h"
#include "Storage/RecoveryStore.h"
#include "Support/FileStore.h"

namespace {

// The status glyph: a small microphone drawn in code.
QIcon statusGlyph() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x40, 0x40, 0x40), 2.5));
    painter.setBrush(QColor(0x40, 0x40, 0x40));
    painter.drawRoundedRect(QRectF(11, 3, 10, 17), 5, 5);
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(QRectF(7, 8, 18, 16), 180 * 16, 180 * 16);
    painter.drawLine(QPointF(16, 24), QPointF(16, 29));
    return QIcon(pixmap);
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
    statusItem_ = std::make_unique<QSystemTrayIcon>(statusGlyph());
    statusItem_->setToolTip(QStringLiteral("Voxmire"));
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
