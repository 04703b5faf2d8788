// FFmpeg's audio work is a module loaded at the first call: nothing maps FFmpeg before it,
// it is unmapped again once nothing uses it, and an installed program finds the module
// beside it (lib/voxmire next to its bin), never in the folder it was built in, and says so
// when it is missing.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>

#include "Platform/Audio/AudioFiles.h"
#include "harness/TestSupport.h"
#include "harness/desktop/Speech.h"

namespace {

bool mapped(const char* library) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

bool ffmpegMapped() {
    return mapped("libavformat") || mapped("libavcodec") || mapped("libvoxmire-ffmpeg");
}

bool ffmpegUnmappedSoon() {
    return TestSupport::spinUntil([] { return !ffmpegMapped(); },
                                  AudioFiles::systemIdleClose + std::chrono::seconds(30));
}

TEST(OnDemandAudioFiles, FfmpegIsMappedOnlyFromTheFirstCall) {
    ASSERT_FALSE(ffmpegMapped());
    const QString missing = TestSupport::testRoot() + QStringLiteral("/missing.wav");
    const auto decoded = AudioFiles::system().monoSamples(missing, 16000);
    ASSERT_FALSE(decoded);
    EXPECT_FALSE(decoded.error().contains(QStringLiteral("module")))
        << decoded.error().toStdString();
    EXPECT_TRUE(ffmpegMapped());
}

TEST(OnDemandAudioFiles, TheIdleModuleIsUnmappedAndTheNextCallMapsItAgain) {
    const QString wav = Speech::makeSpeechWav(QStringLiteral("Again."), QStringLiteral("again"));
    ASSERT_TRUE(AudioFiles::system().duration(wav).has_value());
    EXPECT_TRUE(ffmpegMapped());
    ASSERT_TRUE(ffmpegUnmappedSoon());

    const auto decoded = AudioFiles::system().monoSamples(wav, 16000);
    ASSERT_TRUE(decoded) << decoded.error().toStdString();
    EXPECT_FALSE(decoded.value().empty());
    EXPECT_TRUE(ffmpegMapped());
}

TEST(OnDemandAudioFiles, AnEncoderInUseHoldsTheModuleAndItsErrorsOutliveIt) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString m4a = folder.filePath(QStringLiteral("held.m4a"));
    auto started = AudioFiles::system().startM4A(m4a, 16000);
    ASSERT_TRUE(started) << started.error().toStdString();
    auto encoder = std::move(started).value();

    // Nothing but the encoder uses the module for twice its idle time.
    TestSupport::spinUntil([] { return false; }, 2 * AudioFiles::systemIdleClose);
    ASSERT_TRUE(ffmpegMapped());
    std::vector<std::int16_t> tone(16000);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = std::int16_t(8000 * std::sin(2 * M_PI * 440 * double(i) / 16000));
    ASSERT_TRUE(encoder->append(tone.data(), tone.size()));
    const std::atomic<bool> cancelled{false};
    ASSERT_TRUE(encoder->finish(cancelled));
    const auto again = encoder->finish(cancelled);
    ASSERT_FALSE(again);

    encoder.reset();
    ASSERT_TRUE(ffmpegUnmappedSoon());
    EXPECT_EQ(again.error(), QStringLiteral("the m4a is already finished"));
    const auto seconds = AudioFiles::system().duration(m4a);
    ASSERT_TRUE(seconds.has_value());
    EXPECT_NEAR(*seconds, 1.0, 0.1);
}

TEST(OnDemandAudioFiles, AnInstalledProgramFindsTheModuleOnlyBesideIt) {
    const QString wav =
        Speech::makeSpeechWav(QStringLiteral("Installed."), QStringLiteral("installed"));
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    const QDir root(prefix.path());
    ASSERT_TRUE(root.mkpath(QStringLiteral("bin")) && root.mkpath(QStringLiteral("lib/voxmire")));
    const QString probe = root.filePath(QStringLiteral("bin/audio_files_probe"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(AUDIO_FILES_PROBE), probe));
    const auto run = [&] {
        QProcess process;
        process.start(probe, {wav});
        EXPECT_TRUE(process.waitForFinished(60000));
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    };

    EXPECT_EQ(run(), QStringLiteral("error: FFmpeg's audio module could not be loaded: "
                                    "libvoxmire-ffmpeg.so is not installed"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(FFMPEG_MODULE),
                            root.filePath(QStringLiteral("lib/voxmire/libvoxmire-ffmpeg.so"))));
    const QString decoded = run();
    EXPECT_TRUE(decoded.startsWith(QStringLiteral("samples: ")) &&
                decoded != QStringLiteral("samples: 0"))
        << decoded.toStdString();
}

}  // namespace
