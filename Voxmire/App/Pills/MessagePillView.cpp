#include "App/Pills/MessagePillView.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace {
constexpr int maxLines = 2;
constexpr double textInset = 16;
}  // namespace

MessagePillView::MessagePillView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void MessagePillView::setText(const QString& text) {
    text_ = text;
    // A screen reader reads the pill's text as its name.
    setAccessibleName(text);
    update();
}

void MessagePillView::setOnClick(std::function<void()> onClick) {
    onClick_ = std::move(onClick);
    setCursor(onClick_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

QFont MessagePillView::messageFont() {
    QFont font;
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    return font;
}

QStringList MessagePillView::visibleLines(const QString& text, const QFontMetricsF& metrics,
                                          double width) {
    QTextLayout layout(text, messageFont());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (lines.size() == maxLines - 1) {
            // The last visible line takes the rest of the text, cut at its end.
            const QString rest = text.mid(line.textStart()).simplified();
            lines.append(metrics.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

void MessagePillView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(cardInset, cardInset, -cardInset, -cardInset);
    QPainterPath outline;
    outline.addRoundedRect(card, cardRadius, cardRadius);
    // A thin violet halo stands in for the blurred glow.
    painter.strokePath(outline, QPen(QColor::fromRgbF(0.65f, 0.55f, 1.00f, 0.32f), 4));
    painter.fillPath(outline, pressed_ ? QColor::fromRgbF(0.945f, 0.94f, 0.927f)
                                       : QColor::fromRgbF(0.98f, 0.978f, 0.969f));
    painter.strokePath(outline, QPen(QColor::fromRgbF(0.906f, 0.894f, 0.863f), 1));

    const QFont font = messageFont();
    const QFontMetricsF metrics(font);
    const double textWidth = width() - 2 * textInset;
    const QStringList lines = visibleLines(text_, metrics, textWidth);
    painter.setFont(font);
    painter.setPen(QColor::fromRgbF(0.227f, 0.213f, 0.192f));
    double y = (height() - lines.size() * metrics.lineSpacing()) / 2;
    for (const QString& line : lines) {
        painter.drawText(QRectF(textInset, y, textWidth, metrics.lineSpacing()),
                         Qt::AlignLeft | Qt::AlignVCenter, line);
        y += metrics.lineSpacing();
    }
}

void MessagePillView::mousePressEvent(QMouseEvent* event) {
    if (!onClick_)
        return QWidget::mousePressEvent(event);
    pressed_ = true;
    update();
}

void MessagePillView::mouseReleaseEvent(QMouseEvent* event) {
    if (!onClick_)
        return QWidget::mouseReleaseEvent(event);
    const bool wasPressed = pressed_;
    pressed_ = false;
    update();
    if (wasPressed && rect().contains(event->position().toPoint()))
        onClick_();
}
