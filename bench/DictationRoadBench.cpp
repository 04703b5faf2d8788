// The running application, signed in against an instantly answering fake backend and fake
// realtime service:
//  - release to text: from the key release to the transcript in the test editor, minus the
//    tail drain the capture waited (on purpose) as its log reports it, per take; the
//    counter release_to_text_ms is the whole time; streamed:0 reads each take as a whole
//    after the release (the backend mints no realtime credential), streamed:1 streams it
//    while the key is held;
//  - idle memory: the resident set of the application a minute after its launch.
// Run inside the test desktop:
//   scripts/test-desktop.sh build-sanitize/bench/DictationRoadBench
// (under the sanitizer build the figures include its overhead; a release build gives the
// product's figures.)

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include "Account/AuthServiceClient.h"
#include "Account/AuthServiceSession.h"
#include "Account/KeychainAuthStorage.h"
#include "Platform/UserDefaults.h"
#include "RunningApp.h"
#include "support/FakeBackend.h"
#include "support/FakeRealtimeServer.h"
#include "support/TestEditor.h"
#include "support/TestSupport.h"
#include "support/XTestKeyboard.h"

namespace {

const QString kSpoken = QStringLiteral("Benchmark words arrive here.");

QTemporaryDir* root = nullptr;
FakeBackend* backend = nullptr;
FakeRealtimeServer* realtime = nullptr;

bool seedSession() {
    AuthServiceSession session;
    session.accessToken = QStringLiteral("bench-access-token");
    session.refreshToken = QStringLiteral("bench-refresh-token");
    session.expiresAt = QDateTime::currentSecsSinceEpoch() + 3600;
    session.userId = QUuid::createUuid();
    const auto stored = TestSupport::await(KeychainAuthStorage::shared().store(
        AuthServiceClient::storageKey, session.toStoredBytes()));
    return stored.ok();
}

QProcessEnvironment appEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VOXMIRE_BACKEND_URL"), backend->baseUrl().toString());
    environment.insert(QStringLiteral("VOXMIRE_BACKEND_ANON_KEY"), QStringLiteral("anon"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    environment.insert(QStringLiteral("VOXMIRE_REALTIME_URL"), realtime->url().toString());
    return environment;
}

bool runs(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(30000) && process.exitCode() == 0;
}

// The tail drain of the latest take: "[capture] tail drain complete (76ms of 300ms)".
double drainedSeconds(const QString& log) {
    static const QRegularExpression drain(QStringLiteral("tail drain complete \\((\\d+)ms of"));
    QRegularExpressionMatch last;
    for (auto it = drain.globalMatch(log); it.hasNext();)
        last = it.next();
    return last.hasMatch() ? last.captured(1).toDouble() / 1000 : 0;
}

void releaseToText(benchmark::State& state) {
    const QString speech = root->filePath(QStringLiteral("speech.wav"));
    XTestKeyboard keyboard;
    if (!keyboard.isOpen() ||
        !runs(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), speech, kSpoken})) {
        state.SkipWithError("no X display or no espeak-ng");
        return;
    }
    const bool streamed = state.range(0) == 1;
    if (streamed)
        backend->script(QStringLiteral("realtime-token"),
                        FakeBackend::json(200, {{QStringLiteral("value"), QStringLiteral("bench")},
                                                {QStringLiteral("expires_at"),
                                                 QDateTime::currentSecsSinceEpoch() + 3600}}));
    else
        backend->script(QStringLiteral("realtime-token"), FakeBackend::json(404, {}));
    RunningApp app(appEnvironment());
    if (!app.logged(QStringLiteral("hotkey tap installed and enabled"))) {
        state.SkipWithError("the application did not start watching the key");
        return;
    }
    double wholeSeconds = 0;
    // Each take goes to a fresh editor; a take within a minute of the last one starts with a
    // joining space.
    for (auto _ : state) {
        TestEditor editor({});
        const qsizetype takes = app.log().count(QStringLiteral("[capture] PulseAudio running"));
        keyboard.press(XTestKeyboard::altR);
        TestSupport::spinUntil(
            [&] { return app.log().count(QStringLiteral("[capture] PulseAudio running")) > takes; },
            std::chrono::seconds(20));
        QProcess player;
        player.start(QStringLiteral("paplay"),
                     {QStringLiteral("-d"), QStringLiteral("vsink"), speech});
        TestSupport::spinUntil([&] { return player.state() == QProcess::NotRunning; },
                               std::chrono::seconds(20));
        QElapsedTimer elapsed;
        elapsed.start();
        keyboard.release(XTestKeyboard::altR);
        const bool arrived = TestSupport::spinUntil(
            [&] { return editor.text().trimmed() == kSpoken; }, std::chrono::seconds(20));
        const double seconds = elapsed.nsecsElapsed() / 1e9;
        if (!arrived) {
            qWarning().noquote() << "the editor holds:" << editor.text() << "\n" << app.log();
            state.SkipWithError("the text did not arrive");
            return;
        }
        wholeSeconds += seconds;
        state.SetIterationTime(std::max(seconds - drainedSeconds(app.log()), 0.0));
    }
    state.counters["release_to_text_ms"] = wholeSeconds * 1000 / double(state.iterations());
}
BENCHMARK(releaseToText)
    ->ArgName("streamed")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Resident memory of the idle application, in MB, a minute after its start.
void idleResidentMemory(benchmark::State& state) {
    for (auto _ : state) {
        RunningApp app(appEnvironment());
        if (!app.logged(QStringLiteral("hotkey tap installed and enabled"))) {
            state.SkipWithError("the application did not start");
            return;
        }
        TestSupport::spinUntil([] { return false; }, std::chrono::seconds(60));
        QFile status(QStringLiteral("/proc/%1/status").arg(app.pid()));
        if (!status.open(QIODevice::ReadOnly)) {
            state.SkipWithError("no /proc status of the application");
            return;
        }
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                state.counters["rss_mb"] =
                    line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    }
}
BENCHMARK(idleResidentMemory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir folders;
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qputenv(name, folders.filePath(QString::fromLatin1(name)).toUtf8());
    QApplication application(argc, argv);
    root = &folders;
    FakeBackend fake;
    fake.script(QStringLiteral("transcribe-audio"),
                FakeBackend::json(200, {{QStringLiteral("text"), kSpoken}}));
    backend = &fake;
    FakeRealtimeServer fakeRealtime;
    fakeRealtime.scriptStandingSlice(FakeRealtimeServer::Reply{kSpoken, {}, {}, false});
    realtime = &fakeRealtime;
    UserDefaults::standard().set(QStringLiteral("playSounds"), false);
    if (!seedSession())
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
