// The capture on real audio: espeak-ng speech played into the test desktop's null sink,
// recorded through PulseAudio, written, drained, gated and compressed for real.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>

#include "CaptureTestSupport.h"
#include "Devices/AudioService.h"
#include "Platform/Audio/AudioFiles.h"
#include "Platform/Audio/AudioInput.h"
#include "Platform/UserDefaults.h"
#include "Processing/PhantomGuard.h"
#include "Storage/CaptureFiles.h"
#include "harness/TestSupport.h"
#include "harness/desktop/Speech.h"

using namespace CaptureTestSupport;
using Ownership = AudioService::EngineOwnership;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr auto kSentence =
    "Brindlewick sent the quarterly numbers to Ostara Vell on Thursday afternoon.";

double secondsBetween(SteadyClock::time_point from, SteadyClock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

void wait(std::chrono::milliseconds span) {
    TestSupport::spinUntil([] { return false; }, span);
}

// The real clock, but waits of a second or more (the m4a export's deadline) last ten times
// as long: the deadline guards a user's take in a release build, while this sanitizer build
// on a busy machine encodes many times slower.
class PatientClock final : public Clock {
public:
    QDateTime now() const override { return Clock::system().now(); }
    TimePoint monotonicNow() const override { return Clock::system().monotonicNow(); }
    void schedule(Duration delay, QObject* context, std::function<void()> fn) override {
        Clock::system().schedule(delay >= std::chrono::seconds(1) ? delay * 10 : delay, context,
                                 std::move(fn));
    }
};

// The real media work, but each take's WAV is copied to `keptWav` just before the m4a
// encoded while it recorded is finished (the WAV is deleted once the m4a is in hand).
class WavKeepingAudioFiles final : public AudioFiles {
public:
    explicit WavKeepingAudioFiles(QString keptWav) : keptWav_(std::move(keptWav)) {}

    Result<void, QString> exportM4A(const QString& source, const QString& destination,
                                    const std::atomic<bool>& cancelled) override {
        ++exports;
        return AudioFiles::system().exportM4A(source, destination, cancelled);
    }
    Result<std::unique_ptr<M4AEncoder>, QString> startM4A(const QString& destination,
                                                          int sampleRate) override {
        auto started = AudioFiles::system().startM4A(destination, sampleRate);
        if (!started)
            return started;
        return std::unique_ptr<M4AEncoder>(std::make_unique<Encoder>(
            std::move(started).value(), destination.chopped(4) + QStringLiteral(".wav"), keptWav_));
    }
    std::optional<double> duration(const QString& path) override {
        return AudioFiles::system().duration(path);
    }
    Result<std::vector<float>, QString> monoSamples(const QString& path, int rate) override {
        return AudioFiles::system().monoSamples(path, rate);
    }

    std::atomic<int> exports = 0;

private:
    class Encoder final : public M4AEncoder {
    public:
        Encoder(std::unique_ptr<M4AEncoder> real, QString wav, QString kept)
            : real_(std::move(real)), wav_(std::move(wav)), kept_(std::move(kept)) {}
        Result<void, QString> append(const std::int16_t* samples, std::size_t count) override {
            return real_->append(samples, count);
        }
        Result<void, QString> finish(const std::atomic<bool>& cancelled) override {
            QFile::remove(kept_);
            QFile::copy(wav_, kept_);
            return real_->finish(cancelled);
        }

    private:
        std::unique_ptr<M4AEncoder> real_;
        QString wav_;
        QString kept_;
    };

    QString keptWav_;
};

class CaptureDesktopTest : public ::testing::Test {
protected:
    CaptureDesktopTest()
        : defaults_(
              TestSupport::testRoot() + QStringLiteral("/capture-defaults-") +
              QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
              QStringLiteral(".json")) {}

    // The first and last buffer a take received.
    struct BufferLog {
        std::mutex lock;
        std::optional<AudioBuffer> first;
        std::optional<AudioBuffer> last;
        double speechSeconds = 0;  // how long the buffers that carried speech lasted

        // Whether speech has gone on for `seconds` and still goes on.
        bool speaking(double seconds) {
            std::lock_guard guard(lock);
            return speechSeconds >= seconds && last && carriesSpeech(*last);
        }
    };

    static bool carriesSpeech(const AudioBuffer& buffer) {
        return std::any_of(buffer.samples.begin(), buffer.samples.end(),
                           [](float sample) { return std::abs(sample) > 0.05f; });
    }

    std::unique_ptr<AudioService> makeService(BufferLog* log = nullptr,
                                              AudioFiles& files = AudioFiles::system()) {
        auto service = std::make_unique<AudioService>(
            AudioService::Dependencies{AudioInput::system(), files, clock_, defaults_, {}, [] {
                                           return CaptureFiles::prepareCaptureFolder();
                                       }});
        service->setOnAudioBuffer([this, log](const AudioBuffer& buffer) {
            largestBuffer_ =
                std::max<std::int64_t>(largestBuffer_, std::int64_t(buffer.samples.size()));
            std::int64_t none = 0;
            firstSampleNs_.compare_exchange_strong(none, buffer.hostTimeNs);
            if (!log)
                return;
            std::lock_guard guard(log->lock);
            if (!log->first)
                log->first = buffer;
            log->last = buffer;
            if (carriesSpeech(buffer) && buffer.sampleRate > 0)
                log->speechSeconds += double(buffer.samples.size()) / buffer.sampleRate;
        });
        return service;
    }

    QString speech(const QString& name) {
        const QString wav = Speech::makeSpeechWav(QString::fromUtf8(kSentence), name);
        EXPECT_FALSE(wav.isEmpty());
        return wav;
    }

    // An idle null sink renders in blocks of up to 2 s, so its first buffer may come late
    // (a microphone's comes within one buffer): speech starts once the take hears the room.
    void waitForTheFirstBuffer() {
        ASSERT_TRUE(TestSupport::spinUntil([this] { return firstSampleNs_ != 0; }));
    }

    // Plays the speech while the take records, then lets the room fall silent.
    void speak(const QString& wav, int volume = 65536) {
        waitForTheFirstBuffer();
        auto player = Speech::playIntoNullSink(wav, volume);
        ASSERT_TRUE(player->waitForFinished(30000));
        wait(std::chrono::milliseconds(400));
    }

    Result<QString, AudioService::AudioError> stop(AudioService& service) {
        std::optional<Result<QString, AudioService::AudioError>> result;
        auto done = service.stopCapture([this] { stoppedAt_ = SteadyClock::now(); })
                        .then([&result](auto value) { result = std::move(value); });
        EXPECT_TRUE(
            TestSupport::spinUntil([&] { return result.has_value(); }, std::chrono::seconds(60)));
        return std::move(result.value());
    }

    // From the first recorded sample to the engine's stop: what the files must hold.
    double recordedSpan() const { return double(hostNs(stoppedAt_) - firstSampleNs_) / 1e9; }

    static std::int64_t padFrames(const AudioService& service) {
        return AudioService::trailingPadFrameCount(600, service.captureSampleRate());
    }

    Speech::SoundLock sound_;
    PatientClock clock_;
    UserDefaults defaults_;
    std::atomic<std::int64_t> largestBuffer_ = 0;
    // Host time of the first sample the engine recorded.
    std::atomic<std::int64_t> firstSampleNs_ = 0;
    SteadyClock::time_point stoppedAt_;
};

TEST_F(CaptureDesktopTest, SpeechBecomesAWavOfTheTakesLengthWithItsLevels) {
    defaults_.set(QStringLiteral("voxmire.skipM4ACompressionUnderSeconds"), qint64(3600));
    defaults_.set(QStringLiteral("voxmire.tailDrainMs"), qint64(2000));
    const QString wav = speech(QStringLiteral("speech"));
    auto service = makeService();
    ASSERT_TRUE(
        service->startCapture(std::nullopt, nullptr, SettingsTypes::TranscriptionMode::cloud, {})
            .ok());
    speak(wav);
    service->markRelease();
    const auto stopEntered = SteadyClock::now();
    auto result = stop(*service);

    ASSERT_TRUE(result.ok()) << result.error().message().toStdString();
    // The quiet room after the speech ends the drain long before its 2 s limit.
    EXPECT_LT(secondsBetween(stopEntered, stoppedAt_), 1.0);
    EXPECT_TRUE(result.value().endsWith(QLatin1String(".wav")));
    const std::int64_t recorded = wavFrames(result.value()) - padFrames(*service);
    EXPECT_EQ(recorded, service->publishedFrames());
    // The file never runs past the stop by more than a buffer. It may end earlier by a
    // buffer plus what the server still held and the teardown's own time: both grow on a
    // loaded machine, so they get a quarter of a second, far less than a spoken word.
    const double rate = service->captureSampleRate();
    const double seconds = double(recorded) / rate;
    const double buffer = double(largestBuffer_) / rate;
    EXPECT_LE(seconds, recordedSpan() + buffer);
    EXPECT_GE(seconds, recordedSpan() - buffer - 0.25);
    const LevelSummary summary =
        service->levelTally().summary(service->captureMaxNormalizedRms(), rate);
    EXPECT_GE(summary.peak, 0.2f) << LevelTally::summaryText(summary).toStdString();
    EXPECT_GT(summary.atOrAbove[2], 5);
    EXPECT_GT(summary.windows - summary.atOrAbove[0], 0);
    EXPECT_FALSE(looksLikePromptReadback(QStringLiteral("Terms that may appear:"), {},
                                         summary.windows, summary.peak));
    QFile::remove(result.value());
}

TEST_F(CaptureDesktopTest, ATakeOfSilenceTripsTheSilenceGate) {
    auto service = makeService();
    ASSERT_TRUE(service->startCapture(std::nullopt, nullptr, std::nullopt, {}).ok());
    waitForTheFirstBuffer();
    wait(std::chrono::milliseconds(1000));
    service->markRelease();
    auto result = stop(*service);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, AudioService::AudioError::noSpeechDetected);
    EXPECT_GT(service->levelTally().windows, 5);
    EXPECT_TRUE(QDir(CaptureFiles::captureFolder()).entryList(QDir::Files).isEmpty());
}

TEST_F(CaptureDesktopTest, FaintSpeechIsMeasuredLowEnoughForTheReadBackGuard) {
    defaults_.set(QStringLiteral("voxmire.skipM4ACompressionUnderSeconds"), qint64(3600));
    const QString wav = speech(QStringLiteral("faint"));
    auto service = makeService();
    ASSERT_TRUE(service->startCapture(std::nullopt, nullptr, std::nullopt, {}).ok());
    speak(wav, 21000);
    service->markRelease();
    auto result = stop(*service);
    ASSERT_TRUE(result.ok()) << result.error().message().toStdString();
    const LevelSummary summary = service->levelTally().summary(service->captureMaxNormalizedRms(),
                                                               service->captureSampleRate());
    ASSERT_LT(summary.peak, 0.2f) << LevelTally::summaryText(summary).toStdString();
    const QStringList terms{QStringLiteral("Brindlewick"), QStringLiteral("Ostara Vell")};
    EXPECT_TRUE(looksLikePromptReadback(QStringLiteral("Ostara, Brindlewick."), terms,
                                        summary.windows, summary.peak));
    EXPECT_FALSE(looksLikePromptReadback(QStringLiteral("Ostara sent numbers"), terms,
                                         summary.windows, summary.peak));
    QFile::remove(result.value());
}

TEST_F(CaptureDesktopTest, APressDuringTheDrainSplitsOneStreamWithoutLossOrDoubling) {
    defaults_.set(QStringLiteral("voxmire.skipM4ACompressionUnderSeconds"), qint64(3600));
    defaults_.set(QStringLiteral("voxmire.tailDrainMs"), qint64(2000));
    const QString wav = speech(QStringLiteral("handover"));
    BufferLog firstLog;
    BufferLog secondLog;
    auto first = makeService(&firstLog);
    ASSERT_TRUE(first->startCapture(std::nullopt, nullptr, std::nullopt, {}).ok());
    waitForTheFirstBuffer();
    auto player = Speech::playIntoNullSink(wav);
    // However late a busy desktop starts the player, the release comes in mid-sentence.
    ASSERT_TRUE(TestSupport::spinUntil([&] { return firstLog.speaking(1.0); }));

    // Released while speech goes on: the drain waits for a quiet tail that never comes.
    first->markRelease();
    std::optional<Result<QString, AudioService::AudioError>> firstResult;
    auto firstStop =
        first->stopCapture().then([&](auto result) { firstResult = std::move(result); });
    wait(std::chrono::milliseconds(200));
    auto second = makeService(&secondLog);
    const auto pressedAt = SteadyClock::now();
    ASSERT_TRUE(second->startCapture(std::nullopt, first.get(), std::nullopt, {}).ok());
    EXPECT_TRUE(second->didAdoptPreviousEngine());
    ASSERT_TRUE(TestSupport::spinUntil([&] { return firstResult.has_value(); }));
    EXPECT_LT(secondsBetween(pressedAt, SteadyClock::now()), 1.0);
    EXPECT_EQ(first->ownership(), Ownership::handedOff);

    ASSERT_TRUE(player->waitForFinished(30000));
    wait(std::chrono::milliseconds(400));
    second->markRelease();
    auto secondResult = stop(*second);

    ASSERT_TRUE(firstResult->ok())
        << firstResult->error().message().toStdString() << " " << firstResult->error().kind;
    ASSERT_TRUE(secondResult.ok()) << secondResult.error().message().toStdString();
    const std::int64_t firstFrames = wavFrames(firstResult->value()) - padFrames(*first);
    const std::int64_t secondFrames = wavFrames(secondResult.value()) - padFrames(*second);
    EXPECT_EQ(firstFrames, first->publishedFrames());
    EXPECT_EQ(secondFrames, second->publishedFrames());
    EXPECT_GT(firstFrames, 0);
    EXPECT_GT(secondFrames, 0);
    // The second take's first buffer follows the first take's last one on the stream's
    // clock: nothing between them was lost, nothing recorded twice.
    const double rate = second->captureSampleRate();
    ASSERT_TRUE(firstLog.last && secondLog.first);
    const double firstEnds =
        double(firstLog.last->hostTimeNs) / 1e9 + double(firstLog.last->samples.size()) / rate;
    EXPECT_NEAR(double(secondLog.first->hostTimeNs) / 1e9, firstEnds, 0.02);
    QFile::remove(firstResult->value());
    QFile::remove(secondResult.value());
}

TEST_F(CaptureDesktopTest, ATakeIsHandedOutAsAnM4AOfTheSameLength) {
    const QString wav = speech(QStringLiteral("m4a"));
    auto service = makeService();
    ASSERT_TRUE(service->startCapture(std::nullopt, nullptr, std::nullopt, {}).ok());
    speak(wav);
    speak(wav);
    service->markRelease();
    auto result = stop(*service);
    ASSERT_TRUE(result.ok()) << result.error().message().toStdString();
    ASSERT_TRUE(result.value().endsWith(QLatin1String(".m4a")));
    EXPECT_FALSE(QFileInfo::exists(result.value().chopped(4) + QStringLiteral(".wav")));
    const double expected =
        double(service->publishedFrames() + padFrames(*service)) / service->captureSampleRate();
    const auto duration = AudioFiles::system().duration(result.value());
    ASSERT_TRUE(duration);
    EXPECT_NEAR(*duration, expected, 0.05);
    QFile::remove(result.value());
}

// The m4a handed out was encoded while the take recorded: it is what exporting the take's
// finished WAV makes, to the frame and sample for sample, and it decodes cleanly.
TEST_F(CaptureDesktopTest, TheM4AEncodedWhileRecordingIsTheExportOfTheTakesWav) {
    const QString keptWav = TestSupport::testRoot() + QStringLiteral("/recorded-take.wav");
    WavKeepingAudioFiles files(keptWav);
    const QString wav = speech(QStringLiteral("incremental"));
    auto service = makeService(nullptr, files);
    ASSERT_TRUE(service->startCapture(std::nullopt, nullptr, std::nullopt, {}).ok());
    speak(wav);
    service->markRelease();
    auto result = stop(*service);
    ASSERT_TRUE(result.ok()) << result.error().message().toStdString();
    ASSERT_TRUE(result.value().endsWith(QLatin1String(".m4a")));
    EXPECT_EQ(files.exports, 0);
    const std::int64_t frames = wavFrames(keptWav);
    EXPECT_EQ(frames, service->publishedFrames() + padFrames(*service));

    const QString exported = TestSupport::testRoot() + QStringLiteral("/exported-take.m4a");
    const std::atomic<bool> cancelled = false;
    ASSERT_TRUE(AudioFiles::system().exportM4A(keptWav, exported, cancelled).ok());
    EXPECT_EQ(AudioFiles::system().duration(result.value()),
              AudioFiles::system().duration(exported));
    const Speech::Decoded recorded = Speech::decodeWithFfmpeg(result.value());
    const Speech::Decoded atTheStop = Speech::decodeWithFfmpeg(exported);
    EXPECT_EQ(recorded.errors.toStdString(), "");
    EXPECT_EQ(recorded.pcm.size(), atTheStop.pcm.size());
    EXPECT_NEAR(double(recorded.pcm.size() / 2), double(frames), 1024);
    EXPECT_TRUE(recorded.pcm == atTheStop.pcm);
    QFile::remove(result.value());
}

}  // namespace
