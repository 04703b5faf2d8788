#include "AppDelegate.h"

#include <QApplication>
#include <QPainter>

#include "Platform/Log.h"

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

}  // namespace

AppDelegate::AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching() {
    qCInfo(lcApp).noquote() << "Voxmire launching";
    menu_ = std::make_unique<QMenu>();
    menu_->addAction(QStringLiteral("Quit Voxmire"), QKeySequence(QStringLiteral("Ctrl+Q")), qApp,
                     &QApplication::quit);
    statusItem_ = std::make_unique<QSystemTrayIcon>(statusGlyph());
    statusItem_->setToolTip(QStringLiteral("Voxmire"));
    statusItem_->setContextMenu(menu_.get());
    statusItem_->show();
}
