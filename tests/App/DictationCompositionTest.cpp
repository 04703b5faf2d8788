#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QUuid>

#include "App/DictationComposition.h"
#include "Orchestrator/OrchestratorFakes.h"
#include "Platform/UserDefaults.h"
#include "Settings/SettingsStore.h"
#include "Storage/AudioRecoveryStore.h"
#include "Storage/AuditLog.h"
#include "Transcription/DesktopContextSource.h"
#include "Transcription/NetworkReachability.h"
#include "harness/LogCapture.h"
#include "harness/TestSupport.h"
#include "harness/fakes/FakeClock.h"
#include "harness/fakes/FakeDesktop.h"
#include "harness/fakes/FakeKeySource.h"
#include "harness/fakes/FakeLocalTranscriber.h"

namespace {

using Mode = SettingsTypes::TranscriptionMode;
using Choice = SettingsTypes::HotkeyChoice;

class UnusedCloud final : public CloudTranscriber {
public:
    QCoro::Task<Result<TranscribeResponse, TranscribeError>> transcribe(
        QString, std::optional<QString>, std::function<bool()>) override {
        co_return TranscribeResponse{};
    }
};

class NoMonitor final : public PathMonitor {
public:
    void start(std::function<void(bool)>) override {}
};

QCoro::Task<std::optional<qint64>> noDuration(QString) {
    co_return std::nullopt;
}

UserDefaults& storingMode(UserDefaults& defaults, const std::optional<QString>& mode) {
    if (mode)
        defaults.set(QStringLiteral("transcriptionMode"), *mode);
    return defaults;
}

QString uniquePath(const QString& stem) {
    return TestSupport::testRoot() + "/" + stem + "-" +
           QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The dictation side as the launch wires it, on fakes: the settings, the key service, the
// router over an on-device client that counts model loads, and the orchestrator.
struct Launch {
    // `storedMode` none: nothing stored.
    Launch(std::optional<QString> storedMode, bool cloudService)
        : defaults(uniquePath("defaults") + ".json"),
          settings(storingMode(defaults, storedMode), cloudService),
          hotkey(clock, {[this](KeySource::Chord chord) {
                             return std::make_unique<FakeKeySource>(desk,
                                                                    chord == KeySource::Chord::fn);
                         },
                         [] { return true; }, [] { return true; },
                         [this] { return settings.hotkeyStored(); }, [] { return false; }}),
          audit(QString(), defaults, clock, [] { return AuditLog::Retention::off; }),
          router({cloud, local, reachability, audit, settings, clock, noDuration,
                  [] { return std::optional<QString>(QStringLiteral("/models/w")); },
                  [] { return true; }}),
          recovery(uniquePath("recovery"), defaults, clock),
          orchestrator({.shell = shell,
                        .settings = settings,
                        .injectQueue = queue,
                        .audioRecovery = recovery,
                        .completion = completion,
                        .clock = clock,
                        .streaming = streaming,
                        .livePreview = livePreview,
                        .context = context,
                        .makeCapture = {},
                        .microphoneRefusal = {},
                        .recheckMicrophone = {},
                        .frontmostApplication = {},
                        .speechRecognitionGranted = {},
                        .currentAccessToken = {},
                        .restoreSession = {},
                        .warmUpConnection = {},
                        .cancelNameLearningWatch = {},
                        .makePlanner = {},
                        .prewarmLocalModel = [this] { router.prewarmLocalModel(); },
                        .insertionTarget = {}}) {
        DictationComposition::followSettings(settings, hotkey, orchestrator);
    }

    // Lets a posted prewarm run, then reads the loads.
    int loadsAfterSettling() {
        TestSupport::spinUntil([] { return false; }, std::chrono::milliseconds(20));
        return local.loads;
    }

    LogCapture log;
    FakeClock clock;
    UserDefaults defaults;
    SettingsStore settings;
    FakeKeySource::Desk desk;
    HotkeyService hotkey;
    UnusedCloud cloud;
    FakeLocalTranscriber local;
    NetworkReachability reachability{std::make_unique<NoMonitor>()};
    AuditLog audit;
    TranscriptionRouter router;
    FakeShellPresenter shell;
    InjectQueue queue;
    AudioRecoveryStore recovery;
    FakeCompletion completion;
    FakeStreamingTranscription streaming;
    FakeLivePreview livePreview;
    FakeAccessibility accessibility;
    FakePasteboard pasteboard;
    DesktopContextSource contextSource{accessibility, pasteboard};
    TakeContext context{settings, contextSource, [] { return QStringList(); }};
    DictationOrchestrator orchestrator;
};

const QString kHotkeyLine = QStringLiteral("hotkey changed → ");

// The launch hands the mode in effect over once: the model loads before any take, also in a
// build whose mode can never change.
TEST(DictationCompositionTest, TheLaunchDeliversTheModeInEffectOnce) {
    struct Case {
        const char* name;
        std::optional<QString> stored;
        bool cloudService;
        int loads;
    };
    const Case cases[] = {
        {"local stored", QStringLiteral("local"), true, 1},
        {"no cloud service", std::nullopt, false, 1},
        {"no cloud service, cloud stored", QStringLiteral("cloud"), false, 1},
        {"cloud", std::nullopt, true, 0},
    };
    for (const Case& c : cases) {
        Launch launch(c.stored, c.cloudService);
        EXPECT_EQ(launch.loadsAfterSettling(), c.loads) << c.name;
        EXPECT_EQ(launch.local.loadsWithoutGate, 0) << c.name;
        EXPECT_EQ(launch.shell.menuRefreshes, 1) << c.name;
        // Setting the mode in effect again is no change.
        launch.settings.setTranscriptionMode(launch.settings.transcriptionMode());
        EXPECT_EQ(launch.loadsAfterSettling(), c.loads) << c.name;
        EXPECT_EQ(launch.shell.menuRefreshes, 1) << c.name;
    }
}

TEST(DictationCompositionTest, ModeChangesReachTheOrchestratorOnlyWhenTheyChangeIt) {
    Launch launch(std::nullopt, true);
    launch.settings.setTranscriptionMode(Mode::local);
    EXPECT_EQ(launch.loadsAfterSettling(), 1);
    launch.settings.setTranscriptionMode(Mode::cloud);
    launch.settings.setTranscriptionMode(Mode::cloud);
    EXPECT_EQ(launch.shell.menuRefreshes, 3);
    EXPECT_EQ(launch.loadsAfterSettling(), 1);
}

TEST(DictationCompositionTest, TheKeyReachesTheHotkeyServiceAtLaunchAndOnEachChange) {
    Launch launch(std::nullopt, true);
    EXPECT_EQ(launch.log.count(kHotkeyLine + "fn"), 1);
    EXPECT_EQ(launch.hotkey.currentHotkey(), Choice::fn);
    launch.settings.setHotkey(Choice::ctrlAlt);
    EXPECT_EQ(launch.hotkey.currentHotkey(), Choice::ctrlAlt);
    launch.settings.setHotkey(Choice::ctrlAlt);
    EXPECT_EQ(launch.log.count(kHotkeyLine + "ctrl_opt"), 1);
    EXPECT_EQ(launch.log.count(kHotkeyLine + "fn"), 1);
}

}  // namespace
