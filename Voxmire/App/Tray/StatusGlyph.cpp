#include "App/Tray/StatusGlyph.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace StatusGlyph {

namespace {

constexpr qreal centreDotRadius = 2.0;
// The recording counter's plate across the icon's foot, in the glyph's units.
constexpr qreal counterPlateHeight = 9.0;

qreal ringWidth(DictationOrchestrator::Phase phase) {
    switch (phase) {
        case DictationOrchestrator::Phase::recording:
            return 2.3;
        case DictationOrchestrator::Phase::transcribing:
            return 1.9;
        case DictationOrchestrator::Phase::idle:
            break;
    }
    return 1.6;
}

// The pen that crosses the ring, its nib at the top and its rounded end below.
QPainterPath penPath(qreal mx, qreal my) {
    QPainterPath pen;
    pen.moveTo(mx, my + 8.5);
    pen.lineTo(mx + 1.6, my + 4);
    pen.lineTo(mx + 1.1, my + 4);
    pen.lineTo(mx + 1.1, my - 7.9);
    // Half circle below the lower end, right to left (y grows upward here).
    pen.arcTo(QRectF(mx - 1.1, my - 9.0, 2.2, 2.2), 0, 180);
    pen.lineTo(mx - 1.1, my + 4);
    pen.lineTo(mx - 1.6, my + 4);
    pen.closeSubpath();
    return pen;
}

void drawCounter(QImage& image, const QString& counter, const QColor& colour) {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The plate takes the panel's side of the colours, so the digits read on any glyph.
    const QColor plate(255 - colour.red(), 255 - colour.green(), 255 - colour.blue(), 230);
    const QRectF foot(0, size - counterPlateHeight, size, counterPlateHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(plate);
    painter.drawRoundedRect(foot, 2, 2);
    QFont font = painter.font();
    font.setPixelSize(qRound(counterPlateHeight - 1));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(foot, Qt::AlignCenter, counter);
}

}  // namespace

void draw(QPainter& painter, const QRectF& rect, DictationOrchestrator::Phase phase, bool badge,
          const QColor& colour) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The geometry is laid out with y growing upward; flip the painter to match.
    painter.translate(0, rect.top() + rect.bottom());
    painter.scale(1, -1);
    const qreal mx = rect.center().x();
    const qreal my = rect.center().y() + 1.0;

    painter.setPen(QPen(colour, ringWidth(phase)));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(mx - 5, my - 5, 10, 10));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    // Wider than the pen's shaft (2.2) that runs through it, or the dot would not show.
    if (phase == DictationOrchestrator::Phase::transcribing)
        painter.drawEllipse(QPointF(mx, my), centreDotRadius, centreDotRadius);
    painter.drawPath(penPath(mx, my));
    if (badge)
        painter.drawEllipse(QRectF(rect.right() - 5.2, rect.top() + 1.0, 4.2, 4.2));
    painter.restore();
}

QImage image(DictationOrchestrator::Phase phase, bool badge, const QColor& colour, qreal scale) {
    const int pixels = qRound(size * scale);
    QImage out(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(scale);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    draw(painter, QRectF(0, 0, size, size), phase, badge, colour);
    return out;
}

QIcon icon(DictationOrchestrator::Phase phase, bool badge, bool darkPanel, const QString& counter) {
    const QColor colour = darkPanel ? QColor(0xf2, 0xf2, 0xf2) : QColor(0x20, 0x20, 0x20);
    QIcon result;
    // One pixmap per pixel size; the icon picks the one that fits the tray's slot.
    for (const qreal scale : {1.0, 2.0}) {
        QImage pixels = image(phase, badge, colour, scale);
        if (!counter.isEmpty())
            drawCounter(pixels, counter, colour);
        pixels.setDevicePixelRatio(1);
        result.addPixmap(QPixmap::fromImage(pixels));
    }
    return result;
}

QString accessibleDescription(bool badge) {
    return badge ? QStringLiteral("Voxmire — a saved dictation is waiting to retry")
                 : QStringLiteral("Voxmire");
}

}  // namespace StatusGlyph
