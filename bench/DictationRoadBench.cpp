// The running application, signed in against an instantly answering fake backend and fake
// realtime service:
//  - release to text: from the key release until the test editor's field changed to hold the
//    transcript (by the editor's own clock, not when the benchmark next asked), minus the
//    tail drain the capture waited (on purpose) as its log reports it, per take; the
//    counter release_to_text_ms is the whole time, stt_ms, inject_ms and other_ms the stages
//    of the take's "[perceived]" line; streamed:0 reads each take as a whole after the
//    release (the backend mints no realtime credential), streamed:1 streams it while the
//    key is held;
//  - the road split into its legs, from the times of the application's own log lines (on
//    the monotonic clock the benchmark reads too), one counter each (see `kLegs`); the last
//    two are the editor's: the chord reaching its field, and the field's own paste (it asks
//    us for the clipboard and takes the text in). The counter ours_ms is the time beyond the
//    drain until the X server has the paste chord: what the application spends, without
//    the chord's way to the editor and the editor's paste;
//  - the same for the first take after a launch, and for later takes while the audit log
//    is at its cap of 5,000 entries (a seeded file of about 2 MB);
//  - idle memory: the resident set of the application a minute after its launch, without a
//    backend and with one (preview allowed), split by what the pages hold; and what the
//    large parts (the preview's recognizer, the spell checker) cost when loaded;
//  - on this computer: a launch in local mode with the generated test model installed logs
//    the model's load ahead of any take, and the first take's device time is then within
//    20% of a later take's.
// Run inside the test desktop (`make bench` runs it on a Release build):
//   scripts/test-desktop.sh build-sanitize/bench/DictationRoadBench
// (under the sanitizer build the figures include its overhead; a release build gives the
// product's figures.)

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>

#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include "Account/AuthServiceClient.h"
#include "Account/AuthServiceSession.h"
#include "Account/KeychainAuthStorage.h"
#include "Platform/FreedMemory.h"
#include "Platform/Speech/PocketSphinxRecognizer.h"
#include "Platform/Speech/SpellChecker.h"
#include "Platform/UserDefaults.h"
#include "Storage/AuditLog.h"
#include "Storage/PendingErasure.h"
#include "Support/PrivateFiles.h"
#include "Transcription/ModelDownloader.h"
#include "Transcription/ModelSource.h"
#include "harness/TestSupport.h"
#include "harness/desktop/RunningApp.h"
#include "harness/desktop/TestEditor.h"
#include "harness/desktop/XTestKeyboard.h"
#include "harness/servers/FakeBackend.h"
#include "harness/servers/FakeRealtimeServer.h"
#include "harness/servers/ModelHubWorld.h"

namespace {

const QString kSpoken = QStringLiteral("Benchmark words arrive here.");
const QString kSpeech = QStringLiteral("speech.wav");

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
    // Each line starts with its time in ms on the monotonic clock, as "12345.678".
    environment.insert(
        QStringLiteral("QT_MESSAGE_PATTERN"),
        QStringLiteral("%{time boot} %{if-category}%{category}: %{endif}%{message}"));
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

// The time stages of the latest take, as its "[perceived] end-to-end" line gives them.
struct Stages {
    double stt = 0;
    double inject = 0;
    double other = 0;
};

std::optional<Stages> latestStages(const QString& log) {
    static const QRegularExpression line(QStringLiteral(
        "\\[perceived\\] end-to-end \\d+ms \\(stt (\\d+)ms · cleanup \\d+ms · inject (\\d+)ms · "
        "other (\\d+)ms"));
    QRegularExpressionMatch last;
    for (auto it = line.globalMatch(log); it.hasNext();)
        last = it.next();
    if (!last.hasMatch())
        return std::nullopt;
    return Stages{last.captured(1).toDouble(), last.captured(2).toDouble(),
                  last.captured(3).toDouble()};
}

// The legs of the road from the release to the text: each ends at the first line after the
// release that holds its mark (a leg whose line is missing, as a streamed take misses the
// batch request's, counts with the next); the last two end at the editor's times (see
// `kEditorLegs`). The drain leg is the tail drain the capture waits on purpose.
constexpr const char* kChordPosted = "keystroke posted";
struct Leg {
    const char* counter;
    const char* mark;
};
constexpr Leg kLegs[] = {
    {"a_key_event_ms", "[orchestrator] onFnRelease"},
    {"b_release_ms", "[capture] stopCapture entered"},
    {"c_drain_ms", "[capture] tail drain complete"},
    {"d_engine_stop_ms", "[capture] PulseAudio stopped"},
    {"e_files_ms", "[capture] final WAV size"},
    {"f_upload_file_ms", "[orchestrator] audio.stop returned"},
    {"g_context_ms", "handing off to detached completion"},
    {"h_to_request_ms", "transcribe call starting via router"},
    {"i_stt_ms", "[orchestrator] transcribe complete"},
    {"j_guards_wal_ms", "awaiting turn"},
    {"k_turn_ms", "[orchestrator] inject start"},
    {"l_checks_ms", "[inject-paste] pasteboard set"},
    {"m_chord_ms", kChordPosted},
};
// Ending when the chord's last key reached the editor's field and when the field's text
// changed.
constexpr const char* kEditorLegs[] = {"n_key_to_field_ms", "o_field_paste_ms"};
constexpr std::size_t kLegCount = std::size(kLegs) + std::size(kEditorLegs);

// The monotonic time (ms) of the first line from `from` on that holds `mark`.
std::optional<double> loggedAt(const QString& log, qsizetype from, const char* mark) {
    const qsizetype at = log.indexOf(QLatin1String(mark), from);
    if (at < 0)
        return std::nullopt;
    const qsizetype lineStart = log.lastIndexOf(QLatin1Char('\n'), at) + 1;
    const QString line = log.mid(lineStart, at - lineStart).trimmed();
    bool ok = false;
    const double ms = line.section(QLatin1Char(' '), 0, 0).toDouble(&ok) * 1000;
    return ok ? std::optional(ms) : std::nullopt;
}

// Presses Right Alt, waits until the capture runs and plays the speech into the null sink,
// again and again until the take has lasted `atLeast`; the key is still held when it returns.
void holdOverSpeech(RunningApp& app, XTestKeyboard& keyboard,
                    std::chrono::seconds atLeast = std::chrono::seconds(0)) {
    const qsizetype takes = app.log().count(QStringLiteral("[capture] PulseAudio running"));
    keyboard.press(XTestKeyboard::altR);
    TestSupport::spinUntil(
        [&] { return app.log().count(QStringLiteral("[capture] PulseAudio running")) > takes; },
        std::chrono::seconds(20));
    const QDeadlineTimer held(atLeast);
    do {
        QProcess player;
        player.start(QStringLiteral("paplay"),
                     {QStringLiteral("-d"), QStringLiteral("vsink"), root->filePath(kSpeech)});
        TestSupport::spinUntil([&] { return player.state() == QProcess::NotRunning; },
                               std::chrono::seconds(20));
    } while (!held.hasExpired());
}

// The takes of one benchmark run: their manual times, the whole times and the stages.
class Takes {
public:
    explicit Takes(benchmark::State& state) : state_(state) {}

    // One take into a fresh editor (a take within a minute of the last one starts with a
    // joining space); false, with the run skipped, when the text did not arrive.
    bool take(RunningApp& app) {
        TestEditor editor({});
        holdOverSpeech(app, keyboard_);
        const qsizetype logAtRelease = app.log().size();
        const double releasedAt = double(QDeadlineTimer::current().deadlineNSecs()) / 1e6;
        keyboard_.release(XTestKeyboard::altR);
        if (!TestSupport::spinUntil([&] { return editor.text().trimmed() == kSpoken; },
                                    std::chrono::seconds(20))) {
            qWarning().noquote() << "the editor holds:" << editor.text() << "\n" << app.log();
            state_.SkipWithError("the text did not arrive");
            return false;
        }
        // The take ends when the text is in the field, by the editor's own clock.
        const auto times = editor.times();
        if (!times) {
            state_.SkipWithError("the editor did not say when the text came");
            return false;
        }
        // The stage line follows the text by the bookkeeping's wait for the transfer.
        const qsizetype stageLines = app.log().count(QStringLiteral("[perceived] end-to-end"));
        TestSupport::spinUntil(
            [&] { return app.log().count(QStringLiteral("[perceived] end-to-end")) > stageLines; },
            std::chrono::seconds(2));
        const double drained = drainedSeconds(app.log());
        const double seconds = (times->changedAt - releasedAt) / 1000;
        wholeSeconds_ += seconds;
        // Ours until the server has the chord's keys; their way to the field is the editor's.
        const double chordAt =
            loggedAt(app.log(), logAtRelease, kChordPosted).value_or(times->keyPressedAt);
        oursSeconds_ += (chordAt - releasedAt) / 1000 - drained;
        state_.SetIterationTime(std::max(seconds - drained, 0.0));
        if (const auto stages = latestStages(app.log())) {
            stages_.stt += stages->stt;
            stages_.inject += stages->inject;
            stages_.other += stages->other;
        }
        addLegs(app.log(), logAtRelease, releasedAt, {times->keyPressedAt, times->changedAt});
        return true;
    }

    // The counters: the whole time and the stages, each the mean of the takes.
    void report() {
        const double n = double(std::max<benchmark::IterationCount>(state_.iterations(), 1));
        state_.counters["release_to_text_ms"] = wholeSeconds_ * 1000 / n;
        state_.counters["ours_ms"] = oursSeconds_ * 1000 / n;
        state_.counters["stt_ms"] = stages_.stt / n;
        state_.counters["inject_ms"] = stages_.inject / n;
        state_.counters["other_ms"] = stages_.other / n;
        for (std::size_t leg = 0; leg < kLegCount; ++leg)
            state_.counters[legName(leg)] = legs_[leg] / n;
    }

    bool ready() {
        if (keyboard_.isOpen() && QFile::exists(root->filePath(kSpeech)))
            return true;
        state_.SkipWithError("no X display or no espeak-ng speech");
        return false;
    }

private:
    static const char* legName(std::size_t leg) {
        return leg < std::size(kLegs) ? kLegs[leg].counter : kEditorLegs[leg - std::size(kLegs)];
    }

    // Adds each leg's time of the take that began at `releasedAt` (ms), its lines in the log
    // from `from` on, the ends of the editor's legs in `editorEnds`.
    void addLegs(const QString& log, qsizetype from, double releasedAt,
                 const std::array<double, std::size(kEditorLegs)>& editorEnds) {
        double previous = releasedAt;
        for (std::size_t leg = 0; leg < kLegCount; ++leg) {
            const auto at = leg < std::size(kLegs)
                                ? loggedAt(log, from, kLegs[leg].mark)
                                : std::optional(editorEnds[leg - std::size(kLegs)]);
            if (!at)
                continue;
            legs_[leg] += std::max(*at - previous, 0.0);
            previous = std::max(*at, previous);
        }
    }

    benchmark::State& state_;
    XTestKeyboard keyboard_;
    double wholeSeconds_ = 0;
    double oursSeconds_ = 0;
    Stages stages_;
    std::array<double, kLegCount> legs_{};
};

// Whether the backend mints a realtime credential: streamed takes stream while the key is
// held, the others are read as a whole after the release.
void scriptStreaming(bool streamed) {
    if (streamed)
        backend->script(QStringLiteral("realtime-token"),
                        FakeBackend::json(200, {{QStringLiteral("value"), QStringLiteral("bench")},
                                                {QStringLiteral("expires_at"),
                                                 QDateTime::currentSecsSinceEpoch() + 3600}}));
    else
        backend->script(QStringLiteral("realtime-token"), FakeBackend::json(404, {}));
}

bool watchingTheKey(RunningApp& app, benchmark::State& state) {
    if (app.logged(QStringLiteral("hotkey tap installed and enabled")))
        return true;
    state.SkipWithError("the application did not start watching the key");
    return false;
}

// Later takes of one running application, one an iteration.
void takeAfterTake(benchmark::State& state, Takes& takes) {
    RunningApp app(appEnvironment());
    if (!watchingTheKey(app, state))
        return;
    for (auto _ : state) {
        if (!takes.take(app))
            return;
    }
    takes.report();
}

void releaseToText(benchmark::State& state) {
    Takes takes(state);
    if (!takes.ready())
        return;
    scriptStreaming(state.range(0) == 1);
    takeAfterTake(state, takes);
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

// The first take of a freshly launched application, read as a whole.
void firstTakeAfterLaunch(benchmark::State& state) {
    Takes takes(state);
    if (!takes.ready())
        return;
    scriptStreaming(false);
    for (auto _ : state) {
        RunningApp app(appEnvironment());
        if (!watchingTheKey(app, state) || !takes.take(app))
            return;
    }
    takes.report();
}
BENCHMARK(firstTakeAfterLaunch)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// A full audit log: 5,000 entries of about 400 bytes (a transcript each), as a user who
// dictates all day has.
bool seedFullAuditLog(const QString& path) {
    QJsonArray entries;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int n = 0; n < AuditLog::kLimit; ++n) {
        AuditLog::Entry entry;
        entry.id = QUuid::createUuid();
        entry.timestamp = now.addSecs(-60 * (n + 1));
        entry.type = n % 2 ? AuditLog::CallType::dictation : AuditLog::CallType::transcribe;
        entry.setEndpoint(
            QUrl(QStringLiteral("https://api.example.test/functions/v1/transcribe-audio")));
        entry.statusCode = 200;
        entry.durationMs = 180;
        entry.audioSeconds = 4;
        entry.outcome = QStringLiteral("ok · 142 chars");
        entry.transcriptText =
            QStringLiteral(
                "Seeded transcript number %1: the quarterly figures go to the team on Friday, "
                "with the notes from the planning call and the open questions.")
                .arg(n);
        entries.append(entry.toJson());
    }
    return PrivateFiles::writeAtomically(path,
                                         QJsonDocument(entries).toJson(QJsonDocument::Compact));
}

// Later takes of an application whose audit log is at its cap: each take's records push the
// oldest out and the whole log is saved again.
void releaseToTextWithFullAuditLog(benchmark::State& state) {
    Takes takes(state);
    if (!takes.ready())
        return;
    const QString log = appDataDirectory() + QStringLiteral("/audit-log.json");
    if (!seedFullAuditLog(log)) {
        state.SkipWithError("the audit log could not be seeded");
        return;
    }
    scriptStreaming(false);
    takeAfterTake(state, takes);
    QFile::remove(log);
}
BENCHMARK(releaseToTextWithFullAuditLog)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// The resident set of a process by what its pages hold, in MB: the whole, the anonymous
// memory (heaps and stacks), and file mappings by kind.
std::map<std::string, double> residentMemory(qint64 pid) {
    std::map<std::string, double> mb{{"rss_mb", 0},           {"anon_mb", 0},
                                     {"qt_libs_mb", 0},       {"other_libs_mb", 0},
                                     {"speech_models_mb", 0}, {"fonts_mb", 0}};
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!smaps.open(QIODevice::ReadOnly))
        return {};
    QByteArray mapping;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.isEmpty() || fields[0].isEmpty())
            continue;
        if (!fields[0].endsWith(':')) {
            mapping = fields.size() >= 6 ? fields[5] : QByteArray();
            continue;
        }
        if (fields[0] != "Rss:" || fields.size() < 2)
            continue;
        const double kb = fields[1].toDouble();
        mb["rss_mb"] += kb / 1024;
        if (mapping.isEmpty() || mapping.startsWith('['))
            mb["anon_mb"] += kb / 1024;
        else if (mapping.contains("libQt6"))
            mb["qt_libs_mb"] += kb / 1024;
        else if (mapping.contains(".so"))
            mb["other_libs_mb"] += kb / 1024;
        else if (mapping.contains("pocketsphinx") || mapping.contains("hunspell") ||
                 mapping.contains(".bin"))
            mb["speech_models_mb"] += kb / 1024;
        else if (mapping.contains("font"))
            mb["fonts_mb"] += kb / 1024;
    }
    return mb;
}

// Resident memory of the idle application a minute after its start, with what its parts
// take: in a build without a backend (backend:0), and with one, in cloud mode with the live
// preview shown (backend:1), where the preview's recognizer is ready to load at the first
// press. Targets: 60 MB and 70 MB.
void idleResidentMemory(benchmark::State& state) {
    const bool withBackend = state.range(0) != 0;
    QProcessEnvironment environment = appEnvironment();
    if (!withBackend)
        environment.remove(QStringLiteral("VOXMIRE_BACKEND_URL"));
    UserDefaults::standard().set(QStringLiteral("showLivePartials"), true);
    for (auto _ : state) {
        RunningApp app(environment);
        if (!app.logged(QStringLiteral("hotkey tap installed and enabled"))) {
            state.SkipWithError("the application did not start");
            return;
        }
        TestSupport::spinUntil([] { return false; }, std::chrono::seconds(60));
        const auto memory = residentMemory(app.pid());
        if (memory.empty()) {
            state.SkipWithError("no /proc smaps of the application");
            return;
        }
        for (const auto& [name, value] : memory)
            state.counters[name] = value;
    }
}
BENCHMARK(idleResidentMemory)
    ->ArgName("backend")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

double ownResidentMb() {
    return residentMemory(QCoreApplication::applicationPid())["rss_mb"];
}

// What the large parts cost when loaded, measured in this process: the live preview's
// recognizer with its model (and what stays after it is released), and the spell checker's
// dictionary.
void componentResidentCost(benchmark::State& state) {
    for (auto _ : state) {
        const double before = ownResidentMb();
        auto recognizer = std::make_unique<PocketSphinxRecognizer>();
        auto request = std::make_shared<SpeechAudioRequest>();
        std::atomic<bool> answered = false;
        auto task = recognizer->recognitionTask(request, [&](auto, auto) { answered = true; });
        request->endAudio();
        // The answer to an empty request comes once the model has loaded.
        TestSupport::spinUntil([&] { return answered.load(); }, std::chrono::seconds(60));
        const double loaded = ownResidentMb();
        task.reset();
        recognizer.reset();
        returnFreedMemory();
        const double released = ownResidentMb();
        SpellChecker::shared().findsMisspelling(QStringLiteral("hello"));
        state.counters["preview_recognizer_mb"] = loaded - before;
        state.counters["after_release_mb"] = released - before;
        state.counters["spell_checker_mb"] = ownResidentMb() - released;
    }
}
BENCHMARK(componentResidentCost)->Iterations(1)->Unit(benchmark::kSecond);

// Resident memory of the application 10 s after a 60 s cloud take streamed while the key is
// held, against its own idle resident set a minute after its launch: with the live preview
// off (preview:0), and on (preview:1), where the preview's recognizer stays loaded for a few
// idle minutes after the take. Counters: idle_mb, the resident set after the take by what
// its pages hold, and growth_mb, the difference. Targets: a growth of at most 15 MB beside
// the recognizer's own cost (componentResidentCost) when the preview ran.
void residentAfterLongTake(benchmark::State& state) {
    XTestKeyboard keyboard;
    if (!keyboard.isOpen() || !QFile::exists(root->filePath(kSpeech))) {
        state.SkipWithError("no X display or no espeak-ng speech");
        return;
    }
    UserDefaults::standard().set(QStringLiteral("showLivePartials"), state.range(0) != 0);
    scriptStreaming(true);
    const QString stageLine = QStringLiteral("[perceived] end-to-end");
    for (auto _ : state) {
        RunningApp app(appEnvironment());
        if (!watchingTheKey(app, state))
            return;
        TestSupport::spinUntil([] { return false; }, std::chrono::seconds(60));
        const double idle = residentMemory(app.pid())["rss_mb"];
        TestEditor editor({});
        holdOverSpeech(app, keyboard, std::chrono::seconds(60));
        keyboard.release(XTestKeyboard::altR);
        if (!TestSupport::spinUntil([&] { return app.log().contains(stageLine); },
                                    std::chrono::seconds(60))) {
            qWarning().noquote() << app.log();
            state.SkipWithError("the take did not end");
            return;
        }
        TestSupport::spinUntil([] { return false; }, std::chrono::seconds(10));
        auto memory = residentMemory(app.pid());
        if (memory.empty()) {
            state.SkipWithError("no /proc smaps of the application");
            return;
        }
        for (const auto& [name, value] : memory)
            state.counters[name] = value;
        state.counters["idle_mb"] = idle;
        state.counters["growth_mb"] = memory["rss_mb"] - idle;
    }
}
BENCHMARK(residentAfterLongTake)
    ->ArgName("preview")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The device time of each take the application read on this computer, oldest first: the
// durations of the audit log's entries for this computer.
std::vector<double> localDeviceTimesMs() {
    QFile file(appDataDirectory() + QStringLiteral("/audit-log.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    std::vector<double> times;
    for (const QJsonValue entry : QJsonDocument::fromJson(file.readAll()).array()) {
        if (entry[QStringLiteral("endpointHost")].toString() == QStringLiteral("(local)"))
            times.insert(times.begin(), entry[QStringLiteral("durationMs")].toDouble());
    }
    return times;
}

// Installs the generated test model through the downloader and a hub on loopback, as the
// variant the user defaults name. (Its random weights decode until the token limit: the
// tiny shape's decode of a short take outlasts the decode limit on a busy computer.)
bool installTestModel() {
    QFile file(QStringLiteral(WHISPER_TEST_MODEL));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    UserDefaults::standard().set(QStringLiteral("modelVariant"), QStringLiteral("ggml-bench"));
    ModelHubWorld world(ModelSource::fromDefaults(UserDefaults::standard()), file.readAll(),
                        ModelDownloader::defaultModelsRoot());
    TestSupport::await(world.downloader->download());
    return world.downloader->state().kind == ModelDownloader::DownloadState::Kind::ready;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A launch in local mode with the model installed, one an iteration: once the launch's load
// of the model (the prewarm) is logged, a first take and then later ones, each read on this
// computer. A take's device time is its audit entry's duration, from the dispatch to the text
// (a load still running included). The generated model's random weights decode a varying
// number of tokens from take to take: "ratio" is the median first take over the median later
// take, over all launches; target 1.20.
void firstLocalTakeAfterPrewarm(benchmark::State& state) {
    constexpr std::size_t kTakes = 3;
    XTestKeyboard keyboard;
    if (!keyboard.isOpen() || !QFile::exists(root->filePath(kSpeech)) || !installTestModel()) {
        state.SkipWithError("no X display, no espeak-ng speech or no model");
        return;
    }
    UserDefaults::standard().set(QStringLiteral("transcriptionMode"), QStringLiteral("local"));
    std::vector<double> firsts;
    std::vector<double> laters;
    for (auto _ : state) {
        QFile::remove(appDataDirectory() + QStringLiteral("/audit-log.json"));
        RunningApp app(appEnvironment());
        if (!watchingTheKey(app, state))
            break;
        if (!app.logged(QStringLiteral("[local] recognizer loaded from"))) {
            state.SkipWithError("the launch did not load the model");
            break;
        }
        for (std::size_t take = 0; take < kTakes; ++take) {
            holdOverSpeech(app, keyboard);
            keyboard.release(XTestKeyboard::altR);
            TestSupport::spinUntil(
                [&] {
                    return localDeviceTimesMs().size() > take ||
                           app.log().contains(QStringLiteral("On-device transcription failed"));
                },
                std::chrono::seconds(90));
        }
        const std::vector<double> times = localDeviceTimesMs();
        if (times.size() != kTakes) {
            qWarning().noquote() << app.log();
            state.SkipWithError("a take was not read on this computer");
            break;
        }
        firsts.push_back(times.front());
        laters.insert(laters.end(), times.begin() + 1, times.end());
    }
    UserDefaults::standard().remove(QStringLiteral("transcriptionMode"));
    UserDefaults::standard().remove(QStringLiteral("modelVariant"));
    if (firsts.empty())
        return;
    state.counters["first_ms"] = median(firsts);
    state.counters["later_ms"] = median(laters);
    state.counters["ratio"] = median(firsts) / median(laters);
}
BENCHMARK(firstLocalTakeAfterPrewarm)->Iterations(5)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    // The heap as the application sets it up, for the parts measured in this process.
    limitKeptFreeMemory();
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
    // A returning user: the launches open no welcome window.
    UserDefaults::standard().set(QStringLiteral("voxmire.welcomeAcknowledged"), true);
    if (!seedSession())
        return 1;
    runs(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), folders.filePath(kSpeech), kSpoken});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
