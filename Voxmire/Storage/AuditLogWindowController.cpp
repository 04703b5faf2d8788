#include "AuditLogWindowController.h"

#include <QGuiApplication>
#include <QScreen>

AuditLogWindowController::AuditLogWindowController(AuditLogView::Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

AuditLogWindowController::~AuditLogWindowController() {
    delete window_;
}

void AuditLogWindowController::show() {
    if (!window_) {
        window_ = new AuditLogView(services_);
        window_->setAttribute(Qt::WA_DeleteOnClose);
        window_->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
        window_->setWindowTitle(QStringLiteral("Voxmire — Audit Log & Dictation History"));
        window_->setMinimumSize(kMinimumSize);
        window_->resize(kContentSize);
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame({}, kContentSize);
            frame.moveCenter(screen->availableGeometry().center());
            window_->move(frame.topLeft());
        }
    }
    window_->setWindowState((window_->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window_->show();
    window_->raise();
    window_->activateWindow();
}
