#include "App/Pills/FloatingPanel.h"

#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "Platform/Loader/SessionProbe.h"
#include "Platform/Panels/FloatingWindowHints.h"
#include "Platform/Panels/LayerShellSurface.h"
#include "Support/Clock.h"

FloatingPanel::FloatingPanel(Input input, Clock& clock)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::WindowStaysOnTopHint |
                           (input == Input::passThrough ? Qt::WindowTransparentForInput
                                                        : Qt::WindowFlags())),
      clock_(clock),
      fade_(this, "fadeLevel") {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

FloatingPanel::~FloatingPanel() = default;

void FloatingPanel::setContentView(QWidget* view) {
    view->setFocusPolicy(Qt::NoFocus);
    layout()->addWidget(view);
}

void FloatingPanel::setCard(double inset, double radius) {
    setShape([inset, radius](QSizeF size) {
        QPainterPath card;
        card.addRoundedRect(QRectF(QPointF(), size).adjusted(inset, inset, -inset, -inset), radius,
                            radius);
        return card;
    });
}

void FloatingPanel::fadeIn(std::chrono::milliseconds duration) {
    ++generation_;
    const PlatformChoice::Pill pill = SessionProbe::choice().pill;
    // Where the session has no window that keeps off the focus (Wayland without the layer
    // shell), no pill is shown, so none takes the focus from the text's target.
    if (pill == PlatformChoice::Pill::none)
        return;
    fade_.stop();
    if (pill == PlatformChoice::Pill::layerShell) {
        fadeLevel_ = 0.0;
        showOnLayer();
        animateOpacity(1.0, duration);
        return;
    }
    if (!isVisible()) {
        winId();  // makes the native window that carries the hints
        FloatingWindowHints::keepOffTaskbarAndPager(*windowHandle());
        cutToShape_ = shape_ && !FloatingWindowHints::compositorRunning();
        updateMask();
    }
    setFadeLevel(0.0);
    show();
    raise();
    animateOpacity(1.0, duration);
}

void FloatingPanel::fadeOut(std::chrono::milliseconds duration, std::function<void()> finished) {
    animateOpacity(0.0, duration);
    clock_.schedule(duration, this,
                    [this, generation = generation_, finished = std::move(finished)] {
                        if (generation != generation_)
                            return;
                        hide();
                        if (finished)
                            finished();
                    });
}

void FloatingPanel::showOnLayer() {
    // The widget draws off screen; its frames go to a layer-shell surface of our own.
    setAttribute(Qt::WA_DontShowOnScreen);
    show();
    if (!layer_)
        layer_ = std::make_unique<LayerShellSurface>(QStringLiteral("voxmire-pill"));
    if (!frames_) {
        frames_ = new QTimer(this);
        frames_->setInterval(layerFrameInterval);
        connect(frames_, &QTimer::timeout, this, &FloatingPanel::presentOnLayer);
    }
    frames_->start();
    presentOnLayer();
}

void FloatingPanel::presentOnLayer() {
    if (!layer_ || size().isEmpty())
        return;
    QImage frame(size(), QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::transparent);
    QPainter painter(&frame);
    painter.setOpacity(fadeLevel_);
    render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.end();
    const QScreen* screen = screenUnderPointer();
    layer_->present(frame, pos() - (screen ? screen->geometry().topLeft() : QPoint()));
}

void FloatingPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (frames_)
        frames_->stop();
    layer_.reset();
}

void FloatingPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateMask();
}

void FloatingPanel::updateMask() {
    if (!cutToShape_) {
        clearMask();
        return;
    }
    setMask(QRegion(shape_(QSizeF(size())).toFillPolygon().toPolygon()));
}

void FloatingPanel::setFadeLevel(qreal level) {
    fadeLevel_ = level;
    // The layer shell's frames are drawn at this level; a window of ours takes it as its
    // opacity.
    if (!layer_)
        setWindowOpacity(level);
}

void FloatingPanel::animateOpacity(qreal to, std::chrono::milliseconds duration) {
    fade_.stop();
    fade_.setStartValue(fadeLevel_);
    fade_.setEndValue(to);
    fade_.setDuration(static_cast<int>(duration.count()));
    fade_.start();
}

QScreen* FloatingPanel::screenUnderPointer() {
    if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos()))
        return screen;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        return primary;
    const QList<QScreen*> screens = QGuiApplication::screens();
    return screens.isEmpty() ? nullptr : screens.first();
}
