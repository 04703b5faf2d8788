// The batch client's own cost per request against the fake backend on loopback (request
// built, sent, answer decoded and audited), beside a bare curl of the same request.
#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include "Backend/BackendRequest.h"
#include "Platform/UserDefaults.h"
#include "QtBenchmarkMain.h"
#include "Storage/AuditLog.h"
#include "Transcription/TranscriptionClient.h"
#include "harness/TestSupport.h"
#include "harness/fakes/FakeAccessTokenProvider.h"
#include "harness/servers/FakeBackend.h"

namespace {

QCoro::Task<std::optional<qint64>> twoSeconds(QString) {
    co_return 2;
}

// Waits in the event loop itself, without the polling of spinUntil, whose sleeps between
// turns of the loop would count as the client's.
bool transcribeOnce(TranscriptionClient& client, const QString& path) {
    return TestSupport::await(
               client.transcribe(path, QStringLiteral("Terms that may appear: Grafana."), {}))
        .ok();
}

struct World {
    QTemporaryDir folder;
    FakeBackend backend;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.json"))};
    AuditLog auditLog{QString(), defaults, Clock::system(),
                      [] { return AuditLog::Retention::forever; }};
    BackendRequest requester{
        {backend.baseUrl(), QStringLiteral("anon-key")}, auditLog, Clock::system()};
    FakeAccessTokenProvider account;
    TranscriptionClient client{requester, account, Clock::system(), twoSeconds};
    QString audio = folder.filePath(QStringLiteral("take.wav"));

    World() {
        QFile file(audio);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(64 * 1024, 'a'));  // two seconds of 16 kHz 16-bit audio
        backend.script(QStringLiteral("transcribe-audio"),
                       FakeBackend::json(200, QJsonObject{{QStringLiteral("text"),
                                                           QStringLiteral("hello there")}}));
    }
};

void clientRequest(benchmark::State& state) {
    World world;
    for (auto _ : state)
        if (!transcribeOnce(world.client, world.audio)) {
            state.SkipWithError("the client's request failed");
            break;
        }
}
BENCHMARK(clientRequest)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same request body and headers sent by curl: the floor of a round trip on loopback,
// including curl's own start-up.
void bareCurl(benchmark::State& state) {
    World world;
    if (!transcribeOnce(world.client, world.audio)) {
        state.SkipWithError("the client's request failed");
        return;
    }
    const QByteArray body = world.backend.requests().constLast().body;
    const QString bodyPath = world.folder.filePath(QStringLiteral("body.json"));
    QFile file(bodyPath);
    file.open(QIODevice::WriteOnly);
    file.write(body);
    file.close();
    const QString url = world.requester.functionUrl(QStringLiteral("transcribe-audio")).toString();
    for (auto _ : state) {
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                    QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"),
                    QStringLiteral("-H"), QStringLiteral("apikey: anon-key"), QStringLiteral("-H"),
                    QStringLiteral("Authorization: Bearer token"), QStringLiteral("--data-binary"),
                    QLatin1Char('@') + bodyPath, url});
        // The fake backend answers from this thread's event loop.
        TestSupport::spinUntil([&curl] { return curl.state() == QProcess::NotRunning; });
    }
}
BENCHMARK(bareCurl)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return runBenchmarksIn<QCoreApplication>(argc, argv);
}
