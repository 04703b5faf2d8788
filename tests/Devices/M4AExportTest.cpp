// The FFmpeg export of a long take: a minute of speech in a capture WAV becomes an m4a
// that FFmpeg reads back with the same length; a failed or cancelled export leaves nothing.
// The m4a encoded while recording, fed the WAV's samples buffer by buffer, is the export's.

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "Devices/WavFileWriter.h"
#include "Platform/Audio/AudioFiles.h"
#include "harness/TestSupport.h"
#include "harness/desktop/Speech.h"

namespace {

// The 16-bit samples of one of our capture WAVs (its header is always 44 bytes).
std::vector<std::int16_t> wavSamples(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll().mid(44);
    std::vector<std::int16_t> samples(std::size_t(data.size()) / 2);
    std::memcpy(samples.data(), data.constData(), samples.size() * 2);
    return samples;
}

class M4AExportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const QString sentence = Speech::makeSpeechWav(
            QStringLiteral("A minute of dictation, read again and again for the encoder."),
            QStringLiteral("minute-source"));
        auto speech = Speech::readWav(sentence);
        ASSERT_TRUE(speech);
        minuteWav_ = TestSupport::testRoot() + QStringLiteral("/minute.wav");
        rate_ = speech->sampleRate;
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
    static inline double rate_ = 0;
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

TEST_F(M4AExportTest, AnM4AEncodedBufferByBufferIsTheExportOfTheWav) {
    AudioFiles& files = AudioFiles::system();
    const std::vector<std::int16_t> samples = wavSamples(minuteWav_);
    ASSERT_FALSE(samples.empty());
    const int rate = int(std::lround(rate_));
    const QString recorded = TestSupport::testRoot() + QStringLiteral("/recorded.m4a");
    auto started = files.startM4A(recorded, rate);
    ASSERT_TRUE(started.ok()) << started.error().toStdString();
    // Buffers of the sizes an audio server hands out, none a multiple of the AAC frame.
    const std::array<std::size_t, 4> sizes{441, 4800, 17, 1103};
    for (std::size_t at = 0, i = 0; at < samples.size(); ++i) {
        const std::size_t count = std::min(sizes[i % sizes.size()], samples.size() - at);
        ASSERT_TRUE(started.value()->append(samples.data() + at, count).ok());
        at += count;
    }
    auto finished = started.value()->finish(cancelled_);
    ASSERT_TRUE(finished.ok()) << finished.error().toStdString();
    const QString exported = TestSupport::testRoot() + QStringLiteral("/exported.m4a");
    ASSERT_TRUE(files.exportM4A(minuteWav_, exported, cancelled_).ok());

    EXPECT_EQ(files.duration(recorded), files.duration(exported));
    const Speech::Decoded fromRecording = Speech::decodeWithFfmpeg(recorded);
    const Speech::Decoded fromExport = Speech::decodeWithFfmpeg(exported);
    EXPECT_EQ(fromRecording.errors.toStdString(), "");
    EXPECT_EQ(fromExport.errors.toStdString(), "");
    // Every sample decodes as from the export, to the frame (the AAC decoder itself may
    // add a few samples of its own at the end, as it does to both).
    EXPECT_EQ(fromRecording.pcm.size(), fromExport.pcm.size());
    EXPECT_NEAR(double(fromRecording.pcm.size() / 2), double(samples.size()), 1024);
    EXPECT_TRUE(fromRecording.pcm == fromExport.pcm);
}

TEST_F(M4AExportTest, AnM4ANotFinishedLeavesNoFile) {
    AudioFiles& files = AudioFiles::system();
    EXPECT_FALSE(
        files.startM4A(TestSupport::testRoot() + QStringLiteral("/missing/take.m4a"), 48000).ok());
    EXPECT_FALSE(QFile::exists(TestSupport::testRoot() + QStringLiteral("/missing")));

    const QString m4a = TestSupport::testRoot() + QStringLiteral("/unfinished.m4a");
    const std::vector<std::int16_t> second(48000, 1000);
    for (const bool cancelFinish : {false, true}) {
        auto started = files.startM4A(m4a, 48000);
        ASSERT_TRUE(started.ok());
        ASSERT_TRUE(started.value()->append(second.data(), second.size()).ok());
        EXPECT_TRUE(QFile::exists(m4a));
        if (cancelFinish) {
            const std::atomic<bool> cancelled = true;
            EXPECT_FALSE(started.value()->finish(cancelled).ok());
            EXPECT_FALSE(QFile::exists(m4a));
        }
        started.value().reset();
        EXPECT_FALSE(QFile::exists(m4a));
    }
}

}  // namespace
