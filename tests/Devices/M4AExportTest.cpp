// The FFmpeg export of a long take: a minute of speech in a capture WAV becomes an m4a
// that FFmpeg reads back with the same length; a failed or cancelled export leaves nothing.

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include "Devices/WavFileWriter.h"
#include "Platform/AudioFiles.h"
#include "support/Speech.h"
#include "support/TestSupport.h"

namespace {

class M4AExportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const QString sentence = Speech::makeSpeechWav(
            QStringLiteral("A minute of dictation, read again and again for the encoder."),
            QStringLiteral("minute-source"));
        auto speech = Speech::readWav(sentence);
        ASSERT_TRUE(speech);
        minuteWav_ = TestSupport::testRoot() + QStringLiteral("/minute.wav");
        auto writer = WavFileWriter::create(minuteWav_, speech->sampleRate);
        ASSERT_TRUE(writer.ok());
        const auto total = std::size_t(speech->sampleRate * kSeconds);
        for (std::size_t written = 0; written < total;) {
            const std::size_t count = std::min(speech->samples.size(), total - written);
            ASSERT_TRUE(writer.value()->append(speech->samples.data(), count).ok());
            written += count;
        }
    }

    static constexpr double kSeconds = 60.0;
    static inline QString minuteWav_;
    std::atomic<bool> cancelled_ = false;
};

TEST_F(M4AExportTest, AMinuteOfSpeechKeepsItsLength) {
    AudioFiles& files = AudioFiles::system();
    ASSERT_TRUE(files.duration(minuteWav_));
    EXPECT_NEAR(*files.duration(minuteWav_), kSeconds, 0.001);
    const QString m4a = TestSupport::testRoot() + QStringLiteral("/minute.m4a");
    auto exported = files.exportM4A(minuteWav_, m4a, cancelled_);
    ASSERT_TRUE(exported.ok()) << exported.error().toStdString();
    const auto duration = files.duration(m4a);
    ASSERT_TRUE(duration);
    EXPECT_NEAR(*duration, kSeconds, 0.05);
    // Compressed far below the raw 16-bit size.
    EXPECT_LT(QFileInfo(m4a).size(), QFileInfo(minuteWav_).size() / 4);
}

TEST_F(M4AExportTest, FailedOrCancelledExportsLeaveNoFile) {
    AudioFiles& files = AudioFiles::system();
    const QString m4a = TestSupport::testRoot() + QStringLiteral("/failed.m4a");
    EXPECT_FALSE(
        files.exportM4A(TestSupport::testRoot() + QStringLiteral("/missing.wav"), m4a, cancelled_)
            .ok());
    EXPECT_FALSE(QFile::exists(m4a));
    cancelled_ = true;
    EXPECT_FALSE(files.exportM4A(minuteWav_, m4a, cancelled_).ok());
    EXPECT_FALSE(QFile::exists(m4a));
    EXPECT_FALSE(files.duration(TestSupport::testRoot() + QStringLiteral("/missing.wav")));
}

}  // namespace
