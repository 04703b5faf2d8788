// FFmpeg's audio work is a module loaded at the first call: nothing maps FFmpeg before it,
// and an installed program finds the module beside it (lib/voxmire next to its bin), never
// in the folder it was built in, and says so when it is missing.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "Platform/Audio/AudioFiles.h"
#include "harness/TestSupport.h"
#include "harness/desktop/Speech.h"

namespace {

TEST(OnDemandAudioFiles, FfmpegIsMappedOnlyFromTheFirstCall) {
    const auto ffmpegMapped = [] {
        QFile maps(QStringLiteral("/proc/self/maps"));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libavformat");
    };
    ASSERT_FALSE(ffmpegMapped());
    const QString missing = TestSupport::testRoot() + QStringLiteral("/missing.wav");
    const auto decoded = AudioFiles::system().monoSamples(missing, 16000);
    ASSERT_FALSE(decoded);
    EXPECT_FALSE(decoded.error().contains(QStringLiteral("module")))
        << decoded.error().toStdString();
    EXPECT_TRUE(ffmpegMapped());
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
