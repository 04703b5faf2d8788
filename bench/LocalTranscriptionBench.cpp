// The on-device client's whole call (model load, audio read, decode, filter) beside
// whisper-cli from the same whisper.cpp build: the same generated model in the real tiny
// shape, the same 10 s WAV of espeak-ng speech, the same threads and decoding options.
// The two run in turn, five pairs in one process, the first of each pair alternating; "ratio"
// is the median of the pairs' ratios and should stay at or below 1.03. Also the model's load
// time and the resident memory it adds.
#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>

#include "Platform/Audio/AudioFiles.h"
#include "Platform/Speech/WhisperRecognizer.h"
#include "QtBenchmarkMain.h"
#include "Transcription/LocalTranscriptionClient.h"
#include "harness/TestSupport.h"

namespace {

const QString kModel = QStringLiteral(WHISPER_TINY_MODEL);
const QString kCli = QStringLiteral(WHISPER_CLI);

int threads() {
    const int asked = qEnvironmentVariableIntValue("VOXMIRE_BENCH_THREADS");
    return asked > 0 ? asked : WhisperRecognizer::defaultThreads();
}

struct Audio {
    QTemporaryDir folder;
    QString wav = folder.filePath(QStringLiteral("ten-seconds.wav"));

    Audio() {
        const QString spoken = folder.filePath(QStringLiteral("spoken.wav"));
        QProcess::execute(QStringLiteral("espeak-ng"),
                          {QStringLiteral("-w"), spoken,
                           QStringLiteral("The meeting moves to Thursday at three. Please bring "
                                          "the quarterly numbers and the draft of the proposal.")});
        // Exactly ten seconds of 16 kHz mono, padded with silence.
        QProcess::execute(QStringLiteral("ffmpeg"),
                          {"-loglevel", "error", "-y", "-i", spoken, "-af", "apad=whole_dur=10",
                           "-t", "10", "-ar", "16000", "-ac", "1", wav});
    }
};

Audio& audio() {
    static Audio made;
    return made;
}

qint64 residentKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// The client's whole call: model load, audio read, decode, filter. False when it failed.
bool runClient(const QString& wav) {
    LocalTranscriptionClient client(LocalTranscriptionClient::Dependencies{
        .installedModelFile = [] { return std::optional(kModel); },
        .canRunOnDevice = [] { return true; },
        .preferredLanguages = [] { return QStringList{QStringLiteral("en")}; },
        .decodeLimit = [](double) { return Clock::Duration(std::chrono::hours(1)); },
        .threads = threads(),
    });
    return bool(TestSupport::await(client.transcribe(wav)));
}

// whisper-cli with the client's decoding options. False when it failed.
bool runCli(const QString& wav) {
    const QStringList arguments{"-m",   kModel, "-f",  wav,   "-t",   QString::number(threads()),
                                "-l",   "en",   "-bs", "1",   "-tp",  "0",
                                "-tpi", "0.2",  "-et", "2.4", "-lpt", "-1",
                                "-nth", "0.6",  "-np", "-ng"};
    QProcess cli;
    cli.start(kCli, arguments);
    return cli.waitForFinished(-1) && cli.exitStatus() == QProcess::NormalExit &&
           cli.exitCode() == 0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One pair per iteration: the client and whisper-cli, the first of the two alternating.
void clientWholeCallOverWhisperCli(benchmark::State& state) {
    const QString wav = audio().wav;
    std::vector<double> clientMs;
    std::vector<double> cliMs;
    std::vector<double> ratios;
    const auto timed = [&](bool (*run)(const QString&), std::vector<double>& into) {
        QElapsedTimer clock;
        clock.start();
        const bool ran = run(wav);
        into.push_back(double(clock.nsecsElapsed()) / 1e6);
        return ran;
    };
    for (auto _ : state) {
        const bool clientFirst = clientMs.size() % 2 == 0;
        const bool ran = clientFirst ? timed(runClient, clientMs) && timed(runCli, cliMs)
                                     : timed(runCli, cliMs) && timed(runClient, clientMs);
        if (!ran) {
            state.SkipWithError("a transcription failed");
            return;
        }
        ratios.push_back(clientMs.back() / cliMs.back());
    }
    state.counters["client_ms"] = median(clientMs);
    state.counters["cli_ms"] = median(cliMs);
    state.counters["ratio"] = median(ratios);
}
BENCHMARK(clientWholeCallOverWhisperCli)->Unit(benchmark::kMillisecond)->Iterations(5);

void modelLoad(benchmark::State& state) {
    qint64 added = 0;
    for (auto _ : state) {
        const qint64 before = residentKilobytes();
        auto recognizer = WhisperRecognizer::load(kModel);
        added = residentKilobytes() - before;
        if (!recognizer)
            state.SkipWithError("the model did not load");
    }
    state.counters["rss_after_load_kB"] = double(added);
}
BENCHMARK(modelLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

// The take's audio as the recognizer's samples: the 10 s WAV read and brought to 16 kHz floats.
void audioRead(benchmark::State& state) {
    const QString wav = audio().wav;
    for (auto _ : state)
        if (!AudioFiles::system().monoSamples(wav, WhisperRecognizer::sampleRate))
            state.SkipWithError("the audio did not read");
}
BENCHMARK(audioRead)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return runBenchmarksIn<QCoreApplication>(argc, argv);
}
