#include "App/Pills/WaveformView.h"

#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "Devices/AudioLevel.h"

namespace {

QLinearGradient bodyGradient(double width, double height) {
    QLinearGradient gradient(0, height / 2, width, height / 2);
    gradient.setColorAt(0.0, QColor::fromRgbF(0.40f, 0.85f, 1.00f));
    gradient.setColorAt(0.5, QColor::fromRgbF(0.65f, 0.55f, 1.00f));
    gradient.setColorAt(1.0, QColor::fromRgbF(0.95f, 0.55f, 0.95f));
    return gradient;
}

// A white band that crosses the outline from left to right once every 1/0.6 s.
QLinearGradient shimmerGradient(double width, double height, double t) {
    const double band = 0.42 * width;
    const double phase = std::fmod(0.6 * t, 1.0);
    const double centre = phase * (width + band) - band / 2;
    QLinearGradient gradient(centre - band / 2, height / 2, centre + band / 2, height / 2);
    gradient.setColorAt(0.0, QColor::fromRgbF(1, 1, 1, 0));
    gradient.setColorAt(0.5, QColor::fromRgbF(1, 1, 1, 0.7f));
    gradient.setColorAt(1.0, QColor::fromRgbF(1, 1, 1, 0));
    return gradient;
}

}  // namespace

WaveformView::WaveformView(AudioLevel& level, Clock& clock, QWidget* parent)
    : QWidget(parent),
      clock_(clock),
      cachedSamples_(level.samples()),
      startTime_(clock.monotonicNow()) {
    setAttribute(Qt::WA_TranslucentBackground);
    connect(&level, &AudioLevel::samplesChanged, this,
            [this](const QList<float>& samples) { cachedSamples_ = samples; });
    frames_.setTimerType(Qt::PreciseTimer);
    connect(&frames_, &QTimer::timeout, this, [this] {
        emit frameStarted();
        update();
    });
}

void WaveformView::setRenderMode(RenderMode mode) {
    renderMode_ = mode;
    update();
}

void WaveformView::startFrames() {
    if (frames_.isActive())
        return;
    startTime_ = clock_.monotonicNow();
    const QScreen* display = screen();
    const double rate = display && display->refreshRate() > 0 ? display->refreshRate() : 60.0;
    frames_.start(std::max(1, static_cast<int>(std::lround(1000.0 / rate))));
}

void WaveformView::stopFrames() {
    frames_.stop();
}

double WaveformView::elapsedSeconds() const {
    return std::chrono::duration<double>(clock_.monotonicNow() - startTime_).count();
}

QList<float> WaveformView::processingSamples(double t) {
    constexpr int count = 48;
    QList<float> samples(count);
    for (int j = 0; j < count; ++j) {
        const double wave = std::sin((double(j) / count) * 2.6 * 2 * std::numbers::pi - 3 * t);
        samples[j] = static_cast<float>(wave) * 0.1f + 0.16f;
    }
    return samples;
}

QPainterPath WaveformView::waveformPath(const QList<float>& samples, double width, double height,
                                        double time) {
    const qsizetype n = samples.size();
    const qsizetype half = n / 2 + 1;
    const double base = 0.5 + 0.2 * std::sin(1.3 * time);
    const double cx = width / 2;
    const double cy = height / 2;
    const auto x = [&](qsizetype d) { return cx + (double(d) / half) * cx; };
    const auto thickness = [&](qsizetype d) {
        const qsizetype index = std::max<qsizetype>(0, n - 1 - std::abs(d));
        const double sample = n > 0 ? samples[index] : 0.0;
        const double u = 1 - std::min(1.0, double(std::abs(d)) / half);
        const double smooth = u * u * (3 - 2 * u);
        return std::max(0.0, (19 * sample + base) * smooth);
    };
    QPainterPath path;
    path.moveTo(x(-half), cy - thickness(-half));
    for (qsizetype d = -half + 1; d <= half; ++d)
        path.lineTo(x(d), cy - thickness(d));
    for (qsizetype d = half; d >= -half; --d)
        path.lineTo(x(d), cy + thickness(d));
    path.closeSubpath();
    return path;
}

QPainterPath WaveformView::currentOutline(QSizeF size) const {
    const double t = elapsedSeconds();
    return waveformPath(
        renderMode_ == RenderMode::processing ? processingSamples(t) : cachedSamples_, size.width(),
        size.height(), t);
}

void WaveformView::paintEvent(QPaintEvent*) {
    const double w = width();
    const double h = height();
    if (w <= 0 || h <= 0)
        return;
    const double t = elapsedSeconds();
    const bool processing = renderMode_ == RenderMode::processing;
    const QPainterPath outline = currentOutline(size());

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(outline);
    painter.fillRect(rect(), bodyGradient(w, h));
    if (processing)
        painter.fillRect(rect(), shimmerGradient(w, h, t));
}
