#pragma once

#include <QString>
#include <array>
#include <cstdint>

// The condensed level statistics of a take, printed into quiet-take log lines and audit
// entries and used to judge whether a transcript is believable.
struct LevelSummary {
    std::int64_t windows = 0;
    std::int64_t meanBufferMs = 0;
    // Buffers at or above each of LevelTally::thresholds, in that order.
    std::array<std::int64_t, 6> atOrAbove{};
    float peak = 0;
};

// Histogram of the per-buffer levels (normalised RMS, 0...1) of one take.
struct LevelTally {
    static constexpr std::array<float, 6> thresholds{0.03f, 0.06f, 0.1f, 0.2f, 0.3f, 0.5f};

    std::int64_t windows = 0;
    std::int64_t frames = 0;
    // bins[i] counts levels below thresholds[i] (and at or above the one before); bins[6]
    // the rest.
    std::array<std::int64_t, 7> bins{};

    void add(std::int64_t frameCount, float level);
    LevelSummary summary(float peak, double sampleRate) const;
    static QString summaryText(const LevelSummary& summary);
};
