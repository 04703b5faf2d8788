#include "App/Pills/PartialView.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr double textInset = 14;
}

PartialView::PartialView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void PartialView::setText(const QString& text) {
    text_ = text;
    update();
}

QFont PartialView::labelFont() {
    QFont font;
    font.setPixelSize(14);
    font.setWeight(QFont::Medium);
    return font;
}

QString PartialView::headElided(const QString& text, const QFontMetricsF& metrics, double width) {
    return metrics.elidedText(text, Qt::ElideLeft, width);
}

void PartialView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(card, QColor::fromRgbF(0, 0, 0, 0.62f));

    const QFont font = labelFont();
    const QRectF textBox = QRectF(rect()).adjusted(textInset, 0, -textInset, 0);
    painter.setFont(font);
    painter.setPen(QColor::fromRgbF(1, 1, 1, 0.92f));
    painter.drawText(textBox, Qt::AlignCenter,
                     headElided(text_, QFontMetricsF(font), textBox.width()));
}
