#include "App/Pills/MessagePill.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "App/Pills/MessagePillView.h"
#include "Support/Clock.h"

namespace {
constexpr QSize initialSize{320, 44};
// The recording pill's gap (28) and height (36), and 10 more above it.
constexpr int bottomGap = 74;
constexpr std::chrono::milliseconds fadeInTime{220};
constexpr std::chrono::milliseconds fadeOutTime{200};

Clock::Duration delayOf(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0)
        return Clock::Duration::zero();
    return Clock::Duration(std::llround(seconds * 1000));
}
}  // namespace

MessagePill::MessagePill(FloatingPanel::Input input, Clock& clock) : input_(input), clock_(clock) {}

MessagePill::~MessagePill() {
    delete panel_;
}

bool MessagePill::ensurePanel() {
    if (!panel_) {
        panel_ = new FloatingPanel(input_, clock_);
        contentView_ = new MessagePillView;
        panel_->setContentView(contentView_);
        panel_->setCard(MessagePillView::cardInset, MessagePillView::cardRadius);
        panel_->resize(initialSize);
    }
    return contentView_ != nullptr;
}

QSize MessagePill::sizeFor(const QString& text, int screenWidth) {
    const double maxWidth = 0.6 * screenWidth;
    const QFontMetricsF metrics(MessagePillView::messageFont());
    // Measured on all its lines (the view shows two), but within a box 200 high.
    constexpr double measureHeight = 200;
    const QRectF measured = metrics.boundingRect(QRectF(0, 0, maxWidth - 32, measureHeight),
                                                 Qt::TextWordWrap | Qt::AlignLeft, text);
    const double height = std::min(measured.height(), measureHeight);
    return {static_cast<int>(std::ceil(std::min(measured.width() + 36, maxWidth))),
            static_cast<int>(std::ceil(std::max(height + 20, 44.0)))};
}

QRect MessagePill::frameFor(const QString& text, const QScreen& screen) {
    const QRect frame = screen.geometry();
    const QRect visible = screen.availableGeometry();
    const QSize size = sizeFor(text, frame.width());
    return {frame.x() + frame.width() / 2 - size.width() / 2,
            visible.y() + visible.height() - bottomGap - size.height(), size.width(),
            size.height()};
}

bool MessagePill::present(const QString& text) {
    const QScreen* screen = FloatingPanel::screenUnderPointer();
    if (!screen)
        return false;
    contentView_->setText(text);
    panel_->setGeometry(frameFor(text, *screen));
    panel_->fadeIn(fadeInTime);
    return true;
}

void MessagePill::scheduleHide(double seconds, std::function<void()> expired) {
    cancelHide();
    clock_.schedule(delayOf(seconds), this,
                    [this, expired = std::move(expired), generation = hideGeneration_] {
                        if (generation == hideGeneration_)
                            expired();
                    });
}

void MessagePill::fadeOutPanel() {
    if (panel_)
        panel_->fadeOut(fadeOutTime);
}

void MessagePill::resizeInPlace(const QString& text) {
    contentView_->setText(text);
    const QScreen* screen = panel_->screen() ? panel_->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect current = panel_->geometry();
    const QSize size = sizeFor(text, screen->geometry().width());
    panel_->setGeometry(current.x() + current.width() / 2 - size.width() / 2,
                        current.y() + current.height() - size.height(), size.width(),
                        size.height());
}
