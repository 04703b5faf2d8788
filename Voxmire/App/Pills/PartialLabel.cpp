#include "App/Pills/PartialLabel.h"

#include <QScreen>
#include <algorithm>
#include <cmath>

#include "App/Pills/FloatingPanel.h"
#include "App/Pills/PartialView.h"
#include "Support/Clock.h"
#include "Support/Text.h"

namespace {
constexpr int labelHeight = 32;
// The recording pill's gap (28) and height (36), and 12 more above it.
constexpr int bottomGap = 76;
constexpr std::chrono::milliseconds fadeInTime{180};
constexpr std::chrono::milliseconds fadeOutTime{200};
}  // namespace

PartialLabel::PartialLabel(Clock& clock) : clock_(clock) {}

PartialLabel::~PartialLabel() {
    delete panel_;
}

double PartialLabel::widthFor(qsizetype characters, double maxWidth) {
    return std::max(std::min(double(characters) * 7.5 + 32, maxWidth), 140.0);
}

void PartialLabel::show(const QString& text) {
    if (!panel_) {
        panel_ = new FloatingPanel(FloatingPanel::Input::passThrough, clock_);
        contentView_ = new PartialView;
        panel_->setContentView(contentView_);
        panel_->setCard(0, PartialView::cornerRadius);
        panel_->resize(200, labelHeight);
    }
    if (!contentView_)
        return;
    contentView_->setText(text);
    relayout();
    panel_->fadeIn(fadeInTime);
}

void PartialLabel::relayout() {
    if (!panel_ || !contentView_)
        return;
    const QScreen* screen = FloatingPanel::screenUnderPointer();
    if (!screen)
        return;
    const QRect frame = screen->geometry();
    const QRect visible = screen->availableGeometry();
    const double width =
        widthFor(Text::graphemeCount(contentView_->text()), 0.85 * visible.width());
    const int roundedWidth = static_cast<int>(std::lround(width));
    panel_->setGeometry(frame.x() + frame.width() / 2 - roundedWidth / 2,
                        visible.y() + visible.height() - bottomGap - labelHeight, roundedWidth,
                        labelHeight);
    contentView_->update();
}

void PartialLabel::hide() {
    if (!panel_ || !contentView_)
        return;
    panel_->fadeOut(fadeOutTime, [view = contentView_] {
        if (view)
            view->setText(QString());
    });
}
