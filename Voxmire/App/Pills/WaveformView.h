#pragma once

#include <QList>
#include <QPainterPath>
#include <QTimer>
#include <QWidget>

#include "Support/Clock.h"

class AudioLevel;

// The recording pill's drawing: a mirrored lens of the newest input levels while
// recording, and a travelling synthetic wave with a sweeping shimmer while processing.
// It repaints once per screen frame, and only while its frames run (the pill is shown).
class WaveformView : public QWidget {
    Q_OBJECT
public:
    enum class RenderMode { recording, processing };

    WaveformView(AudioLevel& level, Clock& clock, QWidget* parent = nullptr);

    RenderMode renderMode() const { return renderMode_; }
    void setRenderMode(RenderMode mode);
    const QList<float>& cachedSamples() const { return cachedSamples_; }

    // Starts the per-frame repaint; a running one keeps going with its animation clock.
    void startFrames();
    void stopFrames();
    bool isAnimating() const { return frames_.isActive(); }

    // The outline drawn now, for a view of `size`.
    QPainterPath currentOutline(QSizeF size) const;

    // The processing wave at `t` seconds: 48 values between 0.06 and 0.26.
    static QList<float> processingSamples(double t);
    // The closed outline of the levels: the newest in the centre, older ones mirrored
    // outward, tapering to nothing at both ends; it breathes slowly with `time`.
    static QPainterPath waveformPath(const QList<float>& samples, double width, double height,
                                     double time);

signals:
    // Once per screen frame while the frames run, before the repaint.
    void frameStarted();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double elapsedSeconds() const;

    Clock& clock_;
    RenderMode renderMode_ = RenderMode::recording;
    QList<float> cachedSamples_;
    QTimer frames_;
    Clock::TimePoint startTime_;
};
