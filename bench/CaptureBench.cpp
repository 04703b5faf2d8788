// Capture timings. Run inside the test desktop (PulseAudio with the null sink), ideally
// from a release build:
//   scripts/test-desktop.sh build/bench/CaptureBench
// StartToFirstBuffer: from startCapture to the first buffer on the null sink's monitor. An
// idle null sink renders in blocks of up to 2 s (a microphone delivers at once), so speech
// plays into it throughout, as a room would.
// M4AExport: encoding a minute of speech to m4a; "vs_ffmpeg_cli" is our time over the time
// of the ffmpeg command line encoding the same WAV to AAC in the same run (below 1: faster).
// ReleaseToUploadReady/<seconds>/<encoded while recording>: from the engine's stop at the
// end of a take of speech to the m4a in hand (pad, close, gates, compression). With 0 the
// m4a is exported from the WAV at the stop, as a take whose encoder failed to start is;
// "not_m4a" counts the takes handed out as WAV (an export past its deadline).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <chrono>
#include <optional>

#include "Devices/AudioService.h"
#include "Platform/Audio/AudioFiles.h"
#include "Platform/Audio/AudioInput.h"
#include "Platform/UserDefaults.h"
#include "Storage/CaptureFiles.h"

namespace {

QTemporaryDir& workFolder() {
    static QTemporaryDir folder;
    return folder;
}

QString workPath(const QString& name) {
    return workFolder().path() + QLatin1Char('/') + name;
}

bool run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(120000) && process.exitCode() == 0;
}

// A minute of espeak-ng speech, looped and resampled by ffmpeg into a 48 kHz capture WAV.
const QString& minuteOfSpeech() {
    static const QString path = [] {
        const QString sentence = workPath(QStringLiteral("sentence.wav"));
        const QString minute = workPath(QStringLiteral("minute.wav"));
        run(QStringLiteral("espeak-ng"),
            {QStringLiteral("-w"), sentence,
             QStringLiteral("A minute of dictation, read again and again for the encoder.")});
        run(QStringLiteral("ffmpeg"),
            {QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error"),
             QStringLiteral("-stream_loop"), QStringLiteral("-1"), QStringLiteral("-i"), sentence,
             QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-ar"),
             QStringLiteral("48000"), QStringLiteral("-ac"), QStringLiteral("1"),
             QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"), minute});
        return minute;
    }();
    return path;
}

void StartToFirstBuffer(benchmark::State& state) {
    QProcess room;
    room.start(QStringLiteral("paplay"),
               {QStringLiteral("-d"), QStringLiteral("vsink"), minuteOfSpeech()});
    room.waitForStarted();
    UserDefaults defaults(workPath(QStringLiteral("defaults.json")));
    for (auto _ : state) {
        std::atomic<bool> heard = false;
        AudioService service(AudioService::Dependencies{
            AudioInput::system(), AudioFiles::system(), Clock::system(), defaults, {}, [] {
                return CaptureFiles::prepareCaptureFolder();
            }});
        service.setOnAudioBuffer([&heard](const AudioBuffer&) { heard = true; });
        QElapsedTimer timer;
        timer.start();
        if (!service.startCapture(std::nullopt, nullptr, std::nullopt, {}).ok()) {
            state.SkipWithError("the capture did not start");
            break;
        }
        while (!heard && timer.elapsed() < 10000) {
            QCoreApplication::processEvents();
            QThread::usleep(200);
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        service.tearDownEngine();
        service.discardCaptureFile();
        QCoreApplication::processEvents();
    }
    room.kill();
    room.waitForFinished();
}
BENCHMARK(StartToFirstBuffer)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void M4AExport(benchmark::State& state) {
    const QString source = minuteOfSpeech();
    const QString ours = workPath(QStringLiteral("ours.m4a"));
    const std::atomic<bool> cancelled = false;
    double oursSeconds = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        if (!AudioFiles::system().exportM4A(source, ours, cancelled).ok()) {
            state.SkipWithError("the export failed");
            break;
        }
        oursSeconds += double(timer.nsecsElapsed()) / 1e9;
    }
    const int runs = 3;
    QElapsedTimer cli;
    cli.start();
    for (int i = 0; i < runs; ++i)
        run(QStringLiteral("ffmpeg"),
            {QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error"),
             QStringLiteral("-i"), source, QStringLiteral("-c:a"), QStringLiteral("aac"),
             QStringLiteral("-b:a"), QStringLiteral("64k"), workPath(QStringLiteral("cli.m4a"))});
    const double cliSeconds = double(cli.nsecsElapsed()) / 1e9 / runs;
    const double perRun = oursSeconds / double(state.iterations());
    state.counters["audio_x_realtime"] = 60.0 / perRun;
    state.counters["vs_ffmpeg_cli"] = perRun / cliSeconds;
}
BENCHMARK(M4AExport)->Iterations(3)->Unit(benchmark::kMillisecond);

// The system's media work with no m4a encoded while recording: the stop exports the WAV.
class ExportOnlyAudioFiles final : public AudioFiles {
public:
    Result<void, QString> exportM4A(const QString& source, const QString& destination,
                                    const std::atomic<bool>& cancelled) override {
        return AudioFiles::system().exportM4A(source, destination, cancelled);
    }
    Result<std::unique_ptr<M4AEncoder>, QString> startM4A(const QString&, int) override {
        return fail(QStringLiteral("exported at the stop"));
    }
    std::optional<double> duration(const QString& path) override {
        return AudioFiles::system().duration(path);
    }
    Result<std::vector<float>, QString> monoSamples(const QString& path, int rate) override {
        return AudioFiles::system().monoSamples(path, rate);
    }
};

void ReleaseToUploadReady(benchmark::State& state) {
    const auto takeMs = qint64(state.range(0) * 1000);
    ExportOnlyAudioFiles exportOnly;
    AudioFiles& files = state.range(1) ? AudioFiles::system() : exportOnly;
    // Speech throughout, however many minutes the takes last.
    QProcess room;
    const auto keepTalking = [&room] {
        if (room.state() == QProcess::NotRunning)
            room.start(QStringLiteral("paplay"),
                       {QStringLiteral("-d"), QStringLiteral("vsink"), minuteOfSpeech()});
    };
    keepTalking();
    UserDefaults defaults(workPath(QStringLiteral("defaults.json")));
    int notM4A = 0;
    for (auto _ : state) {
        AudioService service(AudioService::Dependencies{
            AudioInput::system(), files, Clock::system(), defaults, {}, [] {
                return CaptureFiles::prepareCaptureFolder();
            }});
        if (!service.startCapture(std::nullopt, nullptr, std::nullopt, {}).ok()) {
            state.SkipWithError("the capture did not start");
            break;
        }
        QElapsedTimer take;
        take.start();
        while (take.elapsed() < takeMs) {
            keepTalking();
            QCoreApplication::processEvents();
            QThread::usleep(500);
        }
        service.markRelease();
        QElapsedTimer sinceStop;
        std::optional<QString> file;
        auto stopped =
            service.stopCapture([&sinceStop] { sinceStop.start(); }).then([&file](auto result) {
                file = result ? result.value() : QString();
            });
        while (!file)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        state.SetIterationTime(double(sinceStop.nsecsElapsed()) / 1e9);
        // A WAV means the m4a missed its deadline (or the take was rejected).
        if (!file->endsWith(QLatin1String(".m4a")))
            ++notM4A;
        QFile::remove(*file);
    }
    state.counters["not_m4a"] = notM4A;
    room.kill();
    room.waitForFinished();
}
BENCHMARK(ReleaseToUploadReady)
    ->ArgsProduct({{5, 20}, {0, 1}})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Settings and capture files of the run stay in its own folder.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const QString path = workPath(QString::fromLatin1(name));
        QDir().mkpath(path);
        qputenv(name, path.toUtf8());
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
