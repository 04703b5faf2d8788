#pragma once

#include <QList>
#include <QObject>

// The window of the most recent input levels (oldest first) and a decaying peak. The
// capture pushes one level per published buffer; the recording pill draws the window.
// Main thread only.
class AudioLevel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<float> samples READ samples NOTIFY samplesChanged)
    Q_PROPERTY(float energy READ energy NOTIFY energyChanged)
public:
    static constexpr qsizetype windowSize = 48;
    static constexpr float peakDecay = 0.92f;

    AudioLevel();

    static AudioLevel& shared();

    const QList<float>& samples() const { return samples_; }
    float energy() const { return energy_; }

    // Drops the oldest level, appends `level`, and lets the peak decay towards it.
    void push(float level);

    // Back to a window of zeros and no peak, as at a new take.
    void reset();

signals:
    void samplesChanged(const QList<float>& samples);
    void energyChanged(float energy);

private:
    QList<float> samples_;
    float energy_ = 0.0f;
};
