#include <gtest/gtest.h>
#include <QSignalSpy>

#include "Devices/AudioLevel.h"

TEST(AudioLevel, WindowKeepsTheNewest48LevelsOldestFirst) {
    AudioLevel level;
    EXPECT_EQ(level.samples(), QList<float>(48, 0.0f));
    QSignalSpy published(&level, &AudioLevel::samplesChanged);
    for (int i = 1; i <= 50; ++i)
        level.push(float(i) / 100.0f);
    EXPECT_EQ(published.count(), 50);
    ASSERT_EQ(level.samples().size(), 48);
    EXPECT_FLOAT_EQ(level.samples().first(), 0.03f);
    EXPECT_FLOAT_EQ(level.samples().last(), 0.50f);
}

TEST(AudioLevel, PeakDecaysByAFactorPerPushAndTakesALouderLevel) {
    AudioLevel level;
    level.push(1.0f);
    EXPECT_EQ(level.energy(), 1.0f);
    level.push(0.0f);
    EXPECT_EQ(level.energy(), 0.92f);
    level.push(0.0f);
    EXPECT_EQ(level.energy(), 0.92f * 0.92f);
    EXPECT_NEAR(level.energy(), 0.8464f, 1e-6);
    level.push(0.9f);
    EXPECT_EQ(level.energy(), 0.9f);
}

TEST(AudioLevel, ResetClearsWindowAndPeakAndPublishesBoth) {
    AudioLevel level;
    level.push(0.7f);
    QSignalSpy samples(&level, &AudioLevel::samplesChanged);
    QSignalSpy energy(&level, &AudioLevel::energyChanged);
    level.reset();
    EXPECT_EQ(level.samples(), QList<float>(48, 0.0f));
    EXPECT_EQ(level.energy(), 0.0f);
    EXPECT_EQ(samples.count(), 1);
    EXPECT_EQ(energy.count(), 1);
}
