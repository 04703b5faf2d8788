#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <functional>

#include "Platform/Audio/AudioFiles.h"
#include "Platform/Speech/ModelLoadMark.h"
#include "Transcription/LocalTranscriptionClient.h"
#include "harness/GgmlModelFile.h"
#include "harness/LogCapture.h"
#include "harness/TestSupport.h"
#include "harness/desktop/Speech.h"

using namespace std::chrono_literals;
using Client = LocalTranscriptionClient;
using Segment = WhisperRecognizer::Segment;

namespace {

bool logged(const LogCapture& logs, const QString& start) {
    for (const QString& line : logs.lines())
        if (line.startsWith(start))
            return true;
    return false;
}

const QString kModel = QStringLiteral(WHISPER_TEST_MODEL);
// Answers the trial load's command line as the application does.
const QString kTrialProgram = QStringLiteral(MODEL_LOAD_PROBE);

void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// The real recognizer, made to wait on its first decode until the client gives up on it,
// so that the stop reaches whisper.cpp through its abort callback.
class StallsFirstDecode final : public WhisperRecognizer {
public:
    explicit StallsFirstDecode(std::unique_ptr<WhisperRecognizer> real) : real_(std::move(real)) {}
    Result<std::vector<Transcript>, QString> transcribe(const std::vector<float>& samples,
                                                        const DecodeOptions& options,
                                                        const std::atomic<bool>& abort) override {
        if (std::exchange(first_, false))
            for (int i = 0; i < 10000 && !abort.load(); ++i)
                QThread::msleep(1);
        return real_->transcribe(samples, options, abort);
    }

private:
    std::unique_ptr<WhisperRecognizer> real_;
    bool first_ = true;
};

class LocalTranscriptionClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        speech_ = Speech::makeSpeechWav(QStringLiteral("Please type this sentence for me."),
                                        QStringLiteral("local-speech"));
    }

    Client::Dependencies dependencies() {
        return Client::Dependencies{
            .installedModelFile = [this] { return installed_; },
            .canRunOnDevice = [this] { return canRun_; },
            .loadRecognizer =
                [this](const QString& path) {
                    ++loads_;
                    return WhisperRecognizer::load(path, kTrialProgram);
                },
            .discardDamagedModel = [this] { ++discarded_; },
            // One thread: the test machines are shared, and waiting decoder threads spin.
            .threads = 1,
        };
    }

    static inline QString speech_;
    std::optional<QString> installed_ = kModel;
    bool canRun_ = true;
    std::atomic<int> loads_ = 0;
    int discarded_ = 0;
};

TEST_F(LocalTranscriptionClientTest, TranscribesSpeechWithTheGeneratedModelAndLoadsItOnce) {
    ASSERT_FALSE(speech_.isEmpty());
    LogCapture logs;
    Client client(dependencies());
    for (int take = 0; take < 2; ++take) {
        auto text = TestSupport::await(client.transcribe(speech_));
        ASSERT_TRUE(text) << text.error().message.toStdString();
        // Random weights hear noise: whatever comes back is trimmed text.
        EXPECT_EQ(text.value(), text.value().trimmed());
    }
    EXPECT_EQ(loads_, 1);
    EXPECT_TRUE(logged(logs, QStringLiteral("[local] recognizer loaded from")));
    EXPECT_TRUE(logged(logs, QStringLiteral("[local] transcribed ")));
}

TEST_F(LocalTranscriptionClientTest, WithoutAModelTheGateIsReleasedAndAnInstallationIsLoadedLater) {
    installed_.reset();
    Client client(dependencies());
    auto missing = TestSupport::await(client.transcribe(speech_));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, LocalTranscribeError::Kind::modelNotInstalled);
    EXPECT_EQ(missing.error().message,
              QStringLiteral(
                  "On-device model isn't installed yet — open Settings → Model and download it."));

    installed_ = kModel;
    EXPECT_TRUE(TestSupport::await(client.transcribe(speech_)));
}

TEST_F(LocalTranscriptionClientTest, AFailedLoadIsRetriedOnTheNextCall) {
    const QString broken = QDir(TestSupport::testRoot()).filePath(QStringLiteral("broken.bin"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a model");
    file.close();
    installed_ = broken;
    Client client(dependencies());
    auto failed = TestSupport::await(client.transcribe(speech_));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, LocalTranscribeError::Kind::loadFailed);
    EXPECT_TRUE(
        failed.error().message.startsWith(QStringLiteral("Couldn't load the on-device model: ")));

    installed_ = kModel;
    EXPECT_TRUE(TestSupport::await(client.transcribe(speech_)));
    EXPECT_EQ(loads_, 2);
}

TEST_F(LocalTranscriptionClientTest, ADamagedModelIsRefusedAndDiscardedWithoutReachingWhisperCpp) {
    const QString crafted = QDir(TestSupport::testRoot()).filePath(QStringLiteral("crafted.bin"));
    QFile file(crafted);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(GgmlModelFile::tensorWithTwoHundredDimensions());
    file.close();
    installed_ = crafted;
    LogCapture logs;
    Client client(dependencies());
    auto refused = TestSupport::await(client.transcribe(speech_));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, LocalTranscribeError::Kind::loadFailed);
    EXPECT_EQ(refused.error().message,
              QStringLiteral("Couldn't load the on-device model: the model file is damaged — "
                             "download it again."));
    EXPECT_EQ(discarded_, 1) << "the download is offered again";
    EXPECT_TRUE(logged(logs, QStringLiteral("[local] refused to load:")));
    EXPECT_FALSE(client.isLoaded());
}

// A process that marked a copy of the generated model as a load of it does, and holds the
// mark until it is killed or told to finish.
class LoadingProcess {
public:
    explicit LoadingProcess(const QString& name)
        : folder_(QDir(TestSupport::testRoot()).filePath(name)) {
        QDir().mkpath(folder_);
        EXPECT_TRUE(QFile::copy(kModel, model()));
        probe_.start(QStringLiteral(MODEL_LOAD_PROBE),
                     {folder_, QDir(folder_).filePath(QStringLiteral("defaults.json"))});
        EXPECT_TRUE(TestSupport::spinUntil([&] { return probe_.canReadLine(); }, 30s));
        EXPECT_EQ(probe_.readLine().trimmed(), "marked");
    }
    ~LoadingProcess() {
        probe_.kill();
        probe_.waitForFinished(30000);
    }

    QString model() const { return QDir(folder_).filePath(QStringLiteral("model.bin")); }
    void kill() {
        ::kill(pid_t(probe_.processId()), SIGKILL);
        EXPECT_TRUE(probe_.waitForFinished(30000));
        EXPECT_EQ(probe_.exitStatus(), QProcess::CrashExit);
    }
    void finish() { probe_.write("done\n"); }

private:
    QString folder_;
    QProcess probe_;
};

// The OOM killer or a logout ends a load as a crash of whisper.cpp would: the file itself
// is tried in a child before it is loaded here, and only a failed trial takes it for damaged.
TEST_F(LocalTranscriptionClientTest, AModelWhoseLoadWasKilledIsTriedInAChildThenLoaded) {
    LoadingProcess previousLaunch(QStringLiteral("killed-load"));
    previousLaunch.kill();
    const QString mark = ModelLoadMark::pathOf(previousLaunch.model());
    ASSERT_TRUE(QFileInfo::exists(mark));

    installed_ = previousLaunch.model();
    LogCapture logs;
    Client client(dependencies());
    const auto loaded = TestSupport::await(client.load());
    ASSERT_TRUE(loaded) << loaded.error().message.toStdString();
    EXPECT_EQ(discarded_, 0) << "a sound model is kept";
    EXPECT_TRUE(logged(logs, QStringLiteral("[local] an earlier load of the model ended its "
                                            "process; trying it in a separate one")));
    EXPECT_FALSE(QFileInfo::exists(mark)) << "the load that followed the trial cleared it";
}

TEST_F(LocalTranscriptionClientTest, AModelWhoseTrialLoadFailsIsDiscardedWithoutALoadHere) {
    LoadingProcess previousLaunch(QStringLiteral("failed-load"));
    previousLaunch.kill();
    // Headers our check passes, contents whisper.cpp refuses.
    writeFile(previousLaunch.model(), GgmlModelFile().bytes());

    installed_ = previousLaunch.model();
    LogCapture logs;
    Client client(dependencies());
    auto refused = TestSupport::await(client.transcribe(speech_));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              QStringLiteral("Couldn't load the on-device model: the model file is damaged — "
                             "download it again."));
    EXPECT_EQ(discarded_, 1) << "the download is offered again";
    EXPECT_TRUE(logged(logs, QStringLiteral("[local] refused to load: the model file %1 is "
                                            "damaged: its trial load in a separate process "
                                            "failed (exit status 1)")
                                 .arg(previousLaunch.model())));
    EXPECT_TRUE(QFileInfo::exists(ModelLoadMark::pathOf(previousLaunch.model())))
        << "the mark stays until the file is replaced";
    EXPECT_FALSE(client.isLoaded());
}

// Nothing this program placed: the load is refused at once and the file kept.
TEST_F(LocalTranscriptionClientTest, AFifoOrAFolderAtTheMarkBlocksNothingAndDeletesNothing) {
    const QList<std::pair<QString, std::function<int(const QByteArray&)>>> marks{
        {QStringLiteral("fifo"), [](const QByteArray& path) { return ::mkfifo(path, 0600); }},
        {QStringLiteral("folder"), [](const QByteArray& path) { return ::mkdir(path, 0700); }},
    };
    for (const auto& [name, make] : marks) {
        SCOPED_TRACE(name.toStdString());
        const QString model = QDir(TestSupport::testRoot()).filePath(name + QStringLiteral(".bin"));
        ASSERT_TRUE(QFile::copy(kModel, model));
        const QString mark = ModelLoadMark::pathOf(model);
        ASSERT_EQ(make(QFile::encodeName(mark)), 0);
        installed_ = model;
        Client client(dependencies());
        const auto refused = TestSupport::await(client.load());
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message,
                  QStringLiteral("Couldn't load the on-device model: the model file %1 can't be "
                                 "loaded: its load mark %2 is not a regular file — remove it")
                      .arg(model, mark));
        EXPECT_EQ(discarded_, 0);
        EXPECT_TRUE(QFileInfo::exists(model));
    }
}

TEST_F(LocalTranscriptionClientTest, ALoadRunningInAnotherProcessIsWaitedForNotTakenForACrash) {
    LoadingProcess other(QStringLiteral("running-load"));
    installed_ = other.model();
    Client client(dependencies());
    auto load = client.load();
    other.finish();
    const auto loaded = TestSupport::await(std::move(load));
    EXPECT_TRUE(loaded) << loaded.error().message.toStdString();
    EXPECT_EQ(discarded_, 0);
    EXPECT_FALSE(QFileInfo::exists(ModelLoadMark::pathOf(other.model())))
        << "each load clears its mark";
}

TEST_F(LocalTranscriptionClientTest, ALoadInAnotherProcessIsWaitedForOnlySoLong) {
    LoadingProcess other(QStringLiteral("stuck-load"));
    const auto refused = ModelLoadMark::place(other.model(), 100ms);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              QStringLiteral("a load of it in another process has run for more than 0.1 s"));
    EXPECT_TRUE(QFileInfo::exists(other.model()));
    EXPECT_TRUE(QFileInfo::exists(ModelLoadMark::pathOf(other.model()))) << "still the other's";
}

TEST_F(LocalTranscriptionClientTest, ServesTakesInArrivalOrder) {
    Client client(dependencies());
    QStringList finished;
    auto take = [&](QString name) -> QCoro::Task<> {
        auto text = co_await client.transcribe(speech_);
        finished << (text ? name : name + QStringLiteral(" failed"));
    };
    take(QStringLiteral("first"));
    take(QStringLiteral("second"));
    take(QStringLiteral("third"));
    ASSERT_TRUE(TestSupport::spinUntil([&] { return finished.size() == 3; }, 60s));
    EXPECT_EQ(finished, (QStringList{"first", "second", "third"}));
}

TEST_F(LocalTranscriptionClientTest, ADecodeThatRunsTooLongIsStoppedAndFreesTheGate) {
    auto deps = dependencies();
    deps.loadRecognizer = [](const QString& path)
        -> Result<std::unique_ptr<WhisperRecognizer>, WhisperRecognizer::LoadError> {
        auto real = WhisperRecognizer::load(path);
        if (!real)
            return fail(real.error());
        return std::unique_ptr<WhisperRecognizer>(new StallsFirstDecode(std::move(real).value()));
    };
    // Only the first decode gets a limit that short.
    deps.decodeLimit = [decodes = 0](double seconds) mutable {
        return decodes++ == 0 ? Clock::Duration(50ms) : Client::defaultDecodeLimit(seconds);
    };
    Client client(deps);
    std::optional<Result<QString, LocalTranscribeError>> stopped, next;
    auto first = [&]() -> QCoro::Task<> { stopped = co_await client.transcribe(speech_); };
    auto second = [&]() -> QCoro::Task<> { next = co_await client.transcribe(speech_); };
    first();
    second();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return next.has_value(); }, 60s));
    ASSERT_TRUE(stopped.has_value());
    ASSERT_FALSE(*stopped);
    EXPECT_EQ(stopped->error().kind, LocalTranscribeError::Kind::transcribeFailed);
    EXPECT_TRUE(
        stopped->error().message.startsWith(QStringLiteral("On-device transcription failed: ")));
    EXPECT_TRUE(*next) << "the waiting take got the gate and its own full decode";
}

TEST_F(LocalTranscriptionClientTest, AnUnsupportedProcessorFailsAtOnceEvenWhileTheGateIsTaken) {
    canRun_ = false;
    Client client(dependencies());
    TestSupport::await(client.acquireGate());
    auto refused = TestSupport::await(client.transcribe(speech_));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, LocalTranscribeError::Kind::cannotRunOnDevice);
    client.releaseGate();
    EXPECT_EQ(loads_, 0);
}

TEST_F(LocalTranscriptionClientTest, AnUnreadableFileFailsTheTranscription) {
    Client client(dependencies());
    auto failed = TestSupport::await(client.transcribe(QStringLiteral("/nonexistent/take.wav")));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, LocalTranscribeError::Kind::transcribeFailed);
}

TEST(LocalDecodeLanguage, TakesTheLanguageOfTheFirstPreferredLanguage) {
    EXPECT_EQ(Client::decodeLanguage({"fr-CA", "en-US"}), "fr");
    EXPECT_EQ(Client::decodeLanguage({"de"}), "de");
    EXPECT_EQ(Client::decodeLanguage({"zh-Hans-CN"}), "zh");
    EXPECT_EQ(Client::decodeLanguage({}), "en");
}

TEST(LocalDecodeLimit, IsThreeTimesTheAudioButAtLeastThirtySeconds) {
    EXPECT_EQ(Client::defaultDecodeLimit(2.0), Clock::Duration(30s));
    EXPECT_EQ(Client::defaultDecodeLimit(20.0), Clock::Duration(60s));
}

std::vector<float> tone(float seconds, float amplitude) {
    std::vector<float> samples(size_t(seconds * 16000));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = amplitude * float(i % 2 ? 1 : -1);
    return samples;
}

std::vector<float> concat(std::initializer_list<std::vector<float>> parts) {
    std::vector<float> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(LocalHallucinationFilter, FindsVoicedStretchesByFrameEnergy) {
    // 0.021 RMS is voiced, exactly 0.02 is not; a shorter last frame counts too.
    const auto samples = concat({tone(0.3f, 0.021f), tone(0.2f, 0.02f), tone(0.15f, 0.5f)});
    const auto ranges = Client::voicedRanges(samples);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_FLOAT_EQ(ranges[0].start, 0.0f);
    EXPECT_FLOAT_EQ(ranges[0].end, 0.3f);
    EXPECT_FLOAT_EQ(ranges[1].start, 0.5f);
    EXPECT_FLOAT_EQ(ranges[1].end, 0.65f);
}

TEST(LocalHallucinationFilter, KeepsSegmentsWithinTheMarginOfSpeech) {
    const std::vector<Client::VoicedRange> speech{{1.0f, 2.0f}};
    struct Case {
        Segment segment;
        bool kept;
        bool dropped;
    } cases[] = {
        {{"just before", 0.2f, 0.75f}, true, false},  // ends 0.25 s before speech
        {{"too early", 0.2f, 0.65f}, false, true},    // ends 0.35 s before speech
        {{"just after", 2.25f, 3.0f}, true, false},
        {{"", 5.0f, 6.0f}, false, false},  // empty: neither kept nor dropped
    };
    for (const Case& c : cases) {
        bool dropped = false;
        const QString kept = Client::keepVoicedSegments({c.segment}, speech, 0.3f, dropped);
        EXPECT_EQ(!kept.isEmpty(), c.kept) << c.segment.text.toStdString();
        EXPECT_EQ(dropped, c.dropped) << c.segment.text.toStdString();
    }
}

TEST(LocalHallucinationFilter, DropsAnInventedSegmentOverTheSilenceAfterRealSpeech) {
    const QString wav =
        Speech::makeSpeechWav(QStringLiteral("Hello there"), QStringLiteral("filter-speech"));
    auto speech = AudioFiles::system().monoSamples(wav, 16000);
    ASSERT_TRUE(speech);
    const float spoken = float(speech.value().size()) / 16000.0f;
    const auto samples = concat({speech.value(), std::vector<float>(16000 * 12, 0.0f)});
    const std::vector<Client::Transcript> results{
        {" Hello there. Thank you.",
         {{" Hello there.", 0.0f, spoken}, {" Thank you.", 10.0f, 12.0f}}}};
    LogCapture logs;
    EXPECT_EQ(Client::dropHallucinatedSegments(results, samples, "Hello there. Thank you."),
              "Hello there.");
    EXPECT_EQ(logs.count(QStringLiteral(
                  "[local] dropped non-speech hallucination segment(s) outside voiced audio")),
              1);

    // Everything outside speech, markup only, or pure silence: the plain text stands.
    const std::vector<Client::Transcript> outside{{"x", {{" Thank you.", 10.0f, 12.0f}}}};
    EXPECT_EQ(Client::dropHallucinatedSegments(outside, samples, "Thank you."), "Thank you.");
    const std::vector<Client::Transcript> markup{
        {"x", {{"<|endoftext|>", 10.0f, 12.0f}, {" Hello", 0.0f, 1.0f}}}};
    EXPECT_EQ(Client::dropHallucinatedSegments(markup, samples, "plain"), "plain");
    EXPECT_EQ(
        Client::dropHallucinatedSegments(outside, std::vector<float>(16000, 0.0f), "Thank you."),
        "Thank you.");
}

}  // namespace
