#include <gtest/gtest.h>

#include "Support/AudioBuffer.h"

namespace {
AudioBuffer constantBuffer(std::size_t count, float value) {
    return AudioBuffer{std::vector<float>(count, value), 48000.0, 0};
}
}  // namespace

TEST(AudioBuffer, GradesTheLevelOfABuffer) {
    struct Case {
        float value;
        bool quiet;
        bool roomTone;
    };
    const Case cases[] = {
        {0.005f, true, false}, {0.003f, true, true}, {0.007f, false, false},
        {-0.003f, true, true}, {0.0f, true, true},
    };
    for (const Case& c : cases) {
        const AudioBuffer buffer = constantBuffer(480, c.value);
        EXPECT_EQ(isQuietBuffer(buffer), c.quiet) << c.value;
        EXPECT_EQ(isRoomToneBuffer(buffer), c.roomTone) << c.value;
    }
}

TEST(AudioBuffer, AnEmptyBufferHasNoLevelAndIsNeitherQuietNorRoomTone) {
    const AudioBuffer empty;
    EXPECT_FALSE(bufferRMS(empty).has_value());
    EXPECT_FALSE(isQuietBuffer(empty));
    EXPECT_FALSE(isRoomToneBuffer(empty));
}

TEST(AudioBuffer, LevelIsTheRootMeanSquare) {
    const AudioBuffer buffer{{0.5f, -0.5f, 0.5f, -0.5f, 0.0f, 0.0f, 0.0f, 0.0f}, 16000.0, 0};
    ASSERT_TRUE(bufferRMS(buffer).has_value());
    EXPECT_FLOAT_EQ(*bufferRMS(buffer), 0.5f / 1.41421356f);
}
