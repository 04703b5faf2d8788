#include "App/Pills/RecordingPill.h"

#include <QScreen>

#include "App/Pills/FloatingPanel.h"
#include "App/Pills/WaveformView.h"
#include "Devices/AudioLevel.h"
#include "Support/Clock.h"

namespace {
constexpr QSize pillSize{280, 36};
// Above the panel or the bottom edge of the visible area.
constexpr int bottomGap = 28;
constexpr std::chrono::milliseconds fadeInTime{180};
constexpr std::chrono::milliseconds fadeOutTime{200};
}  // namespace

RecordingPill::RecordingPill(AudioLevel& level, Clock& clock) : level_(level), clock_(clock) {}

RecordingPill::~RecordingPill() {
    delete panel_;
}

void RecordingPill::buildPanel() {
    panel_ = new FloatingPanel(FloatingPanel::Input::passThrough, clock_);
    waveformView_ = new WaveformView(level_, clock_);
    panel_->setContentView(waveformView_);
    // The outline moves with every frame.
    panel_->setShape([view = waveformView_](QSizeF size) {
        return view ? view->currentOutline(size) : QPainterPath();
    });
    connect(waveformView_, &WaveformView::frameStarted, panel_, &FloatingPanel::updateMask);
    panel_->resize(pillSize);
}

void RecordingPill::show() {
    level_.reset();
    if (!panel_)
        buildPanel();
    if (!waveformView_)
        return;
    sessionToken_ = nextToken(sessionToken_);
    waveformView_->setRenderMode(WaveformView::RenderMode::recording);
    const QScreen* screen = FloatingPanel::screenUnderPointer();
    if (!screen)
        return;
    const QRect frame = screen->geometry();
    const QRect visible = screen->availableGeometry();
    panel_->setGeometry(frame.x() + frame.width() / 2 - pillSize.width() / 2,
                        visible.y() + visible.height() - bottomGap - pillSize.height(),
                        pillSize.width(), pillSize.height());
    panel_->fadeIn(fadeInTime);
    waveformView_->startFrames();
}

std::optional<RecordingPill::Token> RecordingPill::showProcessing() {
    if (!panel_ || !waveformView_ || !panel_->isVisible())
        return std::nullopt;
    waveformView_->setRenderMode(WaveformView::RenderMode::processing);
    return sessionToken_;
}

void RecordingPill::hide() {
    if (!panel_ || !waveformView_)
        return;
    panel_->fadeOut(fadeOutTime, [view = waveformView_] {
        if (view)
            view->stopFrames();
    });
}

void RecordingPill::hideForTake(std::optional<Token> token) {
    if (token && *token == sessionToken_)
        hide();
}
