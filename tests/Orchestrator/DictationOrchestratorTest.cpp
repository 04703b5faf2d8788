#include <gtest/gtest.h>
#include <QDir>
#include <QUuid>

#include "Backend/BackendRequest.h"
#include "Devices/PermissionManager.h"
#include "Orchestrator/DictationOrchestrator.h"
#include "OrchestratorFakes.h"
#include "Platform/UserDefaults.h"
#include "Processing/ParagraphPlanner.h"
#include "Settings/SettingsStore.h"
#include "Storage/AudioRecoveryStore.h"
#include "Storage/AuditLog.h"
#include "Transcription/DesktopContextSource.h"
#include "harness/TestSupport.h"
#include "harness/fakes/FakeAccessTokenProvider.h"
#include "harness/fakes/FakeClock.h"
#include "harness/fakes/FakeDesktop.h"

using namespace std::chrono_literals;
using Phase = DictationOrchestrator::Phase;
using TranscriptionMode = SettingsTypes::TranscriptionMode;

namespace {

QString uniquePath(const QString& stem) {
    return TestSupport::testRoot() + "/" + stem + "-" +
           QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QCoro::Task<> restore(FakeAccessTokenProvider& account) {
    co_await account.restoreSession();
}

class DictationOrchestratorTest : public ::testing::Test {
protected:
    // `recoveryFolder` empty: the audio recovery store keeps nothing and every copy fails.
    explicit DictationOrchestratorTest(QString folder = uniquePath("recovery"))
        : recoveryFolder(std::move(folder)),
          defaults(uniquePath("defaults") + ".json"),
          settings(defaults),
          recovery(recoveryFolder, defaults, clock),
          auditLog(QString(), defaults, clock, [] { return AuditLog::Retention::off; }),
          backend({QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("anon")}, auditLog,
                  clock),
          orchestrator(DictationOrchestrator::Dependencies{
              .shell = shell,
              .settings = settings,
              .injectQueue = queue,
              .audioRecovery = recovery,
              .completion = completion,
              .clock = clock,
              .streaming = streaming,
              .livePreview = livePreview,
              .context = context,
              .makeCapture =
                  [this] {
                      auto capture = std::make_shared<FakeTakeCapture>();
                      capture->adoptsPrevious = nextAdopts;
                      if (nextStartError)
                          capture->startError = std::exchange(nextStartError, std::nullopt);
                      captures.push_back(capture);
                      return capture;
                  },
              .microphoneRefusal = [this] { return PermissionManager::microphoneRefusal(mic); },
              .recheckMicrophone = [this] { ++micRechecks; },
              .frontmostApplication = [this] { return workspace.frontmostApplication(); },
              .speechRecognitionGranted = [this] { return speechGranted; },
              .currentAccessToken = [this] { return account.currentAccessToken(); },
              .restoreSession = [this] { return restore(account); },
              .warmUpConnection = {},
              .cancelNameLearningWatch = {},
              .makePlanner =
                  [this](std::shared_ptr<StreamingTextSource> source) {
                      return std::make_shared<ParagraphPlanner>(std::move(source), backend, account,
                                                                settings, clock);
                  },
              .prewarmLocalModel = [this] { ++prewarms; },
              .insertionTarget = {}}) {
        settings.setTranscriptionMode(SettingsTypes::TranscriptionMode::local);
        settings.setShowPill(true);
    }

    // Presses, holds for `held` and releases through the hotkey handlers.
    void take(std::chrono::milliseconds held) {
        orchestrator.handleHotkeyPress();
        clock.advance(held);
        orchestrator.handleHotkeyRelease();
    }
    FakeTakeCapture& capture(std::size_t index) { return *captures.at(index); }
    FakeTakeStreamSession& stream(std::size_t index) { return *streaming.streams.at(index); }
    // Cloud takes streamed while the key is held, in the given application.
    void streamInCloud(const QString& bundle = QStringLiteral("com.example.Notes")) {
        settings.setTranscriptionMode(SettingsTypes::TranscriptionMode::cloud);
        settings.setStreamingTranscriptionEnabled(true);
        workspace.frontmost = RunningApplication{bundle, QStringLiteral("Notes"), 42};
    }
    // The prompt a take in the frontmost application gets.
    std::optional<QString> frontmostPrompt() {
        return TestSupport::await(context.contextPrompt(workspace.frontmost->bundleIdentifier,
                                                        workspace.frontmost->localizedName));
    }
    // Lets every take end, so that no completion outlives the fixture.
    void settleAll() {
        for (auto& c : captures)
            c->finishStop();
        completion.finishAll();
        ASSERT_TRUE(TestSupport::spinUntil([&] {
            return orchestrator.inFlightCaptures().empty() && orchestrator.activeDeliveries() == 0;
        }));
        completion.gate_ = {};
    }
    void TearDown() override { settleAll(); }

    QString recoveryFolder;
    FakeClock clock;
    UserDefaults defaults;
    SettingsStore settings;
    FakeShellPresenter shell;
    FakeCompletion completion;
    InjectQueue queue;
    AudioRecoveryStore recovery;
    AuditLog auditLog;
    BackendRequest backend;
    FakeAccessTokenProvider account;
    FakeStreamingTranscription streaming;
    FakeLivePreview livePreview;
    FakeWorkspace workspace;
    FakeAccessibility accessibility;
    FakePasteboard pasteboard;
    DesktopContextSource contextSource{accessibility, pasteboard};
    QStringList vocabulary;
    TakeContext context{settings, contextSource, [this] { return vocabulary; }};
    std::vector<std::shared_ptr<FakeTakeCapture>> captures;
    int prewarms = 0;
    bool speechGranted = true;
    PermissionManager::PermStatus mic = PermissionManager::PermStatus::granted;
    int micRechecks = 0;
    bool nextAdopts = false;
    std::optional<TakeCapture::AudioError> nextStartError;
    DictationOrchestrator orchestrator;
};

TEST_F(DictationOrchestratorTest, HandsFreeTable) {
    struct Case {
        bool handsFree;
        std::chrono::milliseconds held;
        Phase afterRelease;
    };
    for (const Case& c :
         {Case{false, 300ms, Phase::transcribing}, Case{true, 300ms, Phase::recording},
          Case{true, 400ms, Phase::transcribing}}) {
        settings.setHandsFree(c.handsFree);
        const auto before = orchestrator.currentCaptureID();
        take(c.held);
        EXPECT_EQ(orchestrator.phase(), c.afterRelease) << c.handsFree << " " << c.held.count();
        if (c.afterRelease == Phase::recording) {
            // The next press ends the latched take; its release does nothing more.
            take(1000ms);
            EXPECT_EQ(orchestrator.phase(), Phase::transcribing);
            EXPECT_FALSE(orchestrator.recordingTrigger().latched);
        }
        EXPECT_EQ(orchestrator.currentCaptureID(), before + 1);
        settleAll();
        EXPECT_EQ(orchestrator.phase(), Phase::idle);
    }
}

TEST_F(DictationOrchestratorTest, PressWhileRecordingIsIgnored) {
    orchestrator.onFnPress();
    orchestrator.onFnPress();
    EXPECT_EQ(captures.size(), 1u);
    EXPECT_EQ(orchestrator.phase(), Phase::recording);
}

TEST_F(DictationOrchestratorTest, ShortHoldIsDroppedWithoutIdOrSlot) {
    take(200ms);
    EXPECT_EQ(orchestrator.phase(), Phase::idle);
    EXPECT_EQ(orchestrator.currentCaptureID(), 0u);
    EXPECT_TRUE(capture(0).tornDown);
    EXPECT_TRUE(capture(0).discarded);
    EXPECT_FALSE(shell.pillVisible);
    take(300ms);
    EXPECT_EQ(orchestrator.currentCaptureID(), 1u);
    EXPECT_EQ(queue.reserve(), 1u);  // the short hold reserved no slot
}

// The held key typed a character (Right Alt as AltGr): the take goes as a tap does, at once,
// with nothing sent, kept or shown; the release and any later character change nothing.
TEST_F(DictationOrchestratorTest, AHoldThatTypedACharacterIsDroppedAsATapIs) {
    streamInCloud();
    orchestrator.handleHotkeyPress();
    clock.advance(1500ms);
    orchestrator.handleHotkeyTyping();
    EXPECT_EQ(orchestrator.phase(), Phase::idle);
    EXPECT_TRUE(capture(0).tornDown);
    EXPECT_TRUE(capture(0).discarded);
    EXPECT_FALSE(shell.pillVisible);
    orchestrator.handleHotkeyTyping();
    orchestrator.handleHotkeyRelease();
    EXPECT_EQ(orchestrator.phase(), Phase::idle);
    EXPECT_EQ(orchestrator.currentCaptureID(), 0u);
    EXPECT_TRUE(shell.errors.isEmpty());
    ASSERT_TRUE(TestSupport::spinUntil([&] { return stream(0).tornDown; }));
    EXPECT_EQ(stream(0).failures, QStringList{"abandoned"});

    take(1500ms);
    EXPECT_EQ(orchestrator.currentCaptureID(), 1u);
    EXPECT_EQ(queue.reserve(), 1u);  // the dropped hold reserved no slot
}

TEST_F(DictationOrchestratorTest, ShortHoldOnAdoptedEngineIsKeptAndSilentWithoutSpeech) {
    take(300ms);
    nextAdopts = true;
    take(100ms);  // re-press while the first take still drains
    ASSERT_TRUE(capture(1).adopted);
    EXPECT_EQ(orchestrator.currentCaptureID(), 2u);
    capture(1).stopError = TakeCapture::AudioError{TakeCapture::AudioError::noSpeechDetected};
    capture(1).finishStop();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return queue.pendingReleases() == 1; }));
    EXPECT_TRUE(shell.errors.isEmpty());
    capture(0).finishStop();
    completion.finishAll();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return queue.completedThrough() == 2; }));
    EXPECT_EQ(orchestrator.phase(), Phase::idle);
}

TEST_F(DictationOrchestratorTest, StuckCaptureBoundary) {
    for (auto [wait, cancelled] : {std::pair{25000ms, false}, std::pair{25010ms, true}}) {
        take(300ms);
        auto& first = *captures.back();
        first.file = makeTestCaptureFile();
        const auto savedBefore = recovery.entries().size();
        const auto handedOffBefore = completion.slots_.size();
        clock.advance(wait);
        orchestrator.handleHotkeyPress();
        EXPECT_EQ(first.cancelToken.isCancelled(), cancelled) << wait.count();
        clock.advance(300ms);
        orchestrator.handleHotkeyRelease();
        settleAll();
        // A cancelled take is sealed for recovery and never reaches the completion.
        EXPECT_EQ(recovery.entries().size(), savedBefore + (cancelled ? 1 : 0));
        EXPECT_EQ(completion.slots_.size(), handedOffBefore + (cancelled ? 1 : 2));
        EXPECT_FALSE(QFile::exists(first.file));
    }
    EXPECT_EQ(orchestrator.pendingRecoveryNudgeCount(), 1);
    EXPECT_EQ(recovery.entries().value(0).failureOutcome, "interrupted by a second key press");
    EXPECT_EQ(queue.completedThrough(), 4u);
}

TEST_F(DictationOrchestratorTest, CompletionFrameDeletesTheCaptureFiles) {
    take(300ms);
    auto& capture = *captures.back();
    capture.file = makeTestCaptureFile();
    settleAll();
    EXPECT_FALSE(QFile::exists(capture.file));
}

class UncopiedAudioTest : public DictationOrchestratorTest {
protected:
    UncopiedAudioTest() : DictationOrchestratorTest(QString()) {}
};

TEST_F(UncopiedAudioTest, CompletionFrameKeepsTheOnlyCopyOfTheAudio) {
    take(300ms);
    auto& capture = *captures.back();
    capture.file = makeTestCaptureFile();
    capture.finishStop();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return orchestrator.activeDeliveries() == 1; }));
    // The completion tries to save the audio for retry, and the copy fails.
    EXPECT_FALSE(TestSupport::await(
        recovery.add(capture.file, std::nullopt, 1, std::nullopt, std::nullopt, "failed")));
    settleAll();
    EXPECT_TRUE(QFile::exists(capture.file));
    EXPECT_FALSE(recovery.copyFailures().contains(capture.file));
}

TEST_F(DictationOrchestratorTest, MissingMicrophoneAndFailedStartShowErrors) {
    // The sound server does not answer, then answers without an input: a capture that
    // cannot start says which.
    const TakeCapture::AudioError unavailable{TakeCapture::AudioError::engineUnavailable};
    mic = PermissionManager::PermStatus::unknown;
    nextStartError = unavailable;
    orchestrator.onFnPress();
    EXPECT_EQ(shell.errors.value(0),
              "Can't reach the sound server — start PulseAudio or PipeWire, then try again");
    mic = PermissionManager::PermStatus::denied;
    nextStartError = unavailable;
    orchestrator.onFnPress();
    EXPECT_TRUE(shell.errors.value(1).startsWith("No microphone found"));
    EXPECT_EQ(micRechecks, 0);
    mic = PermissionManager::PermStatus::granted;
    nextStartError = unavailable;
    orchestrator.onFnPress();
    EXPECT_TRUE(shell.errors.value(2).startsWith("Couldn't start recording: "));
    EXPECT_EQ(orchestrator.phase(), Phase::idle);
}

// The sound server came back since the last permission check said no: the press records,
// and the check is made again.
TEST_F(DictationOrchestratorTest, AStaleMicrophoneRefusalDoesNotStopACaptureThatStarts) {
    mic = PermissionManager::PermStatus::unknown;
    orchestrator.onFnPress();
    EXPECT_TRUE(shell.errors.isEmpty());
    EXPECT_EQ(orchestrator.phase(), Phase::recording);
    EXPECT_EQ(micRechecks, 1);
}

// A quit keeps the audio of a take still recording; a released take's capture is its
// completion's.
TEST_F(DictationOrchestratorTest, AQuitKeepsOnlyTheCaptureStillRecording) {
    orchestrator.keepRecordingAtQuit();
    EXPECT_TRUE(captures.empty());
    take(std::chrono::seconds(2));
    orchestrator.handleHotkeyPress();
    orchestrator.keepRecordingAtQuit();

    EXPECT_FALSE(capture(0).kept);
    EXPECT_TRUE(capture(1).kept);
    EXPECT_FALSE(capture(1).discarded);
    EXPECT_FALSE(capture(1).previewFeed);
    EXPECT_FALSE(capture(1).streamFeed);
}

TEST_F(DictationOrchestratorTest, MaxHoldEndsTheTakeOnlyWhileRecording) {
    orchestrator.handleHotkeyPress();
    clock.advance(1000ms);
    capture(0).maxDurationHandler();
    EXPECT_EQ(shell.errors.value(0),
              "Maximum take length reached (10 min) — start another take to continue");
    EXPECT_EQ(orchestrator.phase(), Phase::transcribing);
    orchestrator.maxHoldReached(600);
    EXPECT_EQ(shell.errors.size(), 1);
}

TEST_F(DictationOrchestratorTest, CaptureFailureOfNewestAndEarlierTake) {
    take(300ms);
    take(300ms);
    capture(0).stopError = TakeCapture::AudioError{TakeCapture::AudioError::noAudioCaptured};
    capture(0).finishStop();
    ASSERT_TRUE(TestSupport::spinUntil(
        [&] { return queue.pendingReleases() == 0 && queue.completedThrough() == 1; }));
    EXPECT_TRUE(shell.errors.isEmpty());  // a newer take is in flight: no pill
    EXPECT_EQ(shell.line, "Earlier take: No audio captured — hold the key for longer.");
    capture(1).stopError = TakeCapture::AudioError{TakeCapture::AudioError::noSpeechDetected};
    capture(1).finishStop();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return queue.completedThrough() == 2; }));
    EXPECT_EQ(shell.errors.value(0), "No speech detected");
    EXPECT_EQ(orchestrator.phase(), Phase::idle);
    EXPECT_FALSE(shell.pillVisible);
}

TEST_F(DictationOrchestratorTest, HandedOffTakesReleaseSlotsOnceAndCountDeliveries) {
    take(300ms);
    take(300ms);
    capture(0).finishStop();
    capture(1).finishStop();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return completion.slots_.size() == 2; }));
    EXPECT_EQ(orchestrator.phase(), Phase::idle);
    EXPECT_EQ(orchestrator.activeDeliveries(), 2);
    const int flushesBefore = shell.flushes;
    completion.finishAll();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return orchestrator.activeDeliveries() == 0; }));
    EXPECT_EQ(shell.flushes, flushesBefore + 1);
    EXPECT_EQ(queue.completedThrough(), 2u);
    EXPECT_EQ(queue.pendingReleases(), 0u);
    EXPECT_EQ(orchestrator.inFlightCaptures().size(), 0u);
}

TEST_F(DictationOrchestratorTest, DictationStartedIsDeferredOnlyOnDevice) {
    orchestrator.onFnPress();
    settings.setTranscriptionMode(SettingsTypes::TranscriptionMode::cloud);
    clock.advance(300ms);
    orchestrator.onFnRelease();
    orchestrator.onFnPress();
    EXPECT_TRUE(shell.events.contains("startedDeferred"));
    EXPECT_TRUE(shell.events.contains("startedSent"));
}

AudioBuffer speech(std::size_t samples = 1600) {
    return AudioBuffer{std::vector<float>(samples, 0.1f), 16000, 0};
}

TEST_F(DictationOrchestratorTest, StreamSessionUsesACachedCredentialOnlyWithoutContextBiasing) {
    streamInCloud();
    vocabulary = {"Voxmire"};
    for (const bool contextBiasing : {false, true}) {
        settings.setContextBiasingEnabled(contextBiasing);
        const auto prompt = frontmostPrompt();
        ASSERT_TRUE(prompt);
        streaming.credentialPrompt = prompt;
        streaming.credential = "cached-credential";
        streaming.prefetches.clear();
        orchestrator.onFnPress();
        auto& session = *streaming.streams.back();
        ASSERT_TRUE(TestSupport::spinUntil([&] { return session.session.has_value(); }));
        EXPECT_EQ(session.session->prompt, prompt);
        EXPECT_EQ(session.session->accessToken, "user-access-token");
        // A prompt with on-screen context neither reuses nor mints a credential ahead.
        EXPECT_EQ(session.session->credential,
                  contextBiasing ? std::nullopt : std::optional<QString>("cached-credential"));
        if (contextBiasing) {
            EXPECT_TRUE(streaming.prefetches.empty());
        } else {
            ASSERT_TRUE(TestSupport::spinUntil([&] { return !streaming.prefetches.empty(); }));
            const decltype(streaming.prefetches) expected{{prompt, "user-access-token"}};
            EXPECT_EQ(streaming.prefetches, expected);
        }
        clock.advance(300ms);
        orchestrator.onFnRelease();
        settleAll();
    }
}

TEST_F(DictationOrchestratorTest, SignedOutStreamIsAbandonedAndTheTakeGoesOn) {
    streamInCloud();
    account.token.reset();
    orchestrator.onFnPress();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return stream(0).tornDown; }));
    EXPECT_FALSE(stream(0).session);
    EXPECT_EQ(stream(0).failures, QStringList{"abandoned"});
    EXPECT_FALSE(capture(0).streamFeed);
    EXPECT_EQ(account.restoreCount, 1);  // the press restores the session in the background
    EXPECT_EQ(orchestrator.phase(), Phase::recording);
    clock.advance(300ms);
    orchestrator.onFnRelease();
    settleAll();
    EXPECT_EQ(completion.slots_.size(), 1u);
    EXPECT_TRUE(streaming.prefetches.empty());
}

TEST_F(DictationOrchestratorTest, BuffersReachTheStreamMarkedAfterTheRelease) {
    streamInCloud();
    orchestrator.onFnPress();
    capture(0).deliver(speech());
    ASSERT_TRUE(TestSupport::spinUntil([&] { return stream(0).drains == 1; }));
    clock.advance(300ms);
    orchestrator.onFnRelease();
    EXPECT_TRUE(stream(0).released);
    capture(0).deliver(speech());  // the tail drain still feeds the stream
    EXPECT_EQ(stream(0).afterRelease, (std::vector<bool>{false, true}));
    // An empty buffer is a failure of its own; later buffers are still offered.
    capture(0).deliver(AudioBuffer{});
    capture(0).deliver(speech());
    ASSERT_TRUE(TestSupport::spinUntil([&] { return stream(0).failures.size() == 1; }));
    EXPECT_EQ(stream(0).failures, QStringList{"buffer copy"});
    EXPECT_EQ(stream(0).afterRelease.size(), 3u);
}

TEST_F(DictationOrchestratorTest, AFullIngressRefusesTheNextBufferAsOverrun) {
    streamInCloud();
    orchestrator.onFnPress();
    // 33 buffers before the stream's executor drains once.
    for (int i = 0; i <= TakeStreamSession::kIngressCapacity; ++i)
        capture(0).deliver(speech());
    EXPECT_EQ(stream(0).queued, TakeStreamSession::kIngressCapacity);
    ASSERT_TRUE(TestSupport::spinUntil([&] { return !stream(0).failures.isEmpty(); }));
    EXPECT_EQ(stream(0).failures, QStringList{"overrun"});
    capture(0).deliver(speech());
    EXPECT_EQ(stream(0).queued, 1);  // drained meanwhile: accepted again
}

TEST_F(DictationOrchestratorTest, EngineStopStartsTheFinishThatTheCompletionReceives) {
    streamInCloud();
    vocabulary = {"Voxmire"};
    take(300ms);
    capture(0).deliver(speech(800));
    EXPECT_EQ(orchestrator.releasedStreamCount(), 1u);
    capture(0).finishStop();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return completion.takes.size() == 1; }));
    const auto& handedOff = completion.takes[0];
    EXPECT_EQ(handedOff.stream, streaming.streams[0]);
    ASSERT_TRUE(handedOff.streamFinish);
    const StreamOutcome outcome = TestSupport::await(handedOff.streamFinish->value());
    EXPECT_EQ(outcome.text, "streamed text");
    // The stream learns how many frames the capture handed out, and no longer gets any.
    EXPECT_EQ(stream(0).expectedFrames, std::optional<qint64>(800));
    EXPECT_FALSE(capture(0).streamFeed);
    EXPECT_EQ(handedOff.prompt, frontmostPrompt());
    EXPECT_EQ(orchestrator.releasedStreamCount(), 0u);
    EXPECT_TRUE(shell.events.contains("stopCue"));
    EXPECT_FALSE(stream(0).tornDown);

    // A take without a stream, and one whose engine went on to the next take: no finish, no
    // stop cue.
    settings.setStreamingTranscriptionEnabled(false);
    shell.events.clear();
    take(300ms);
    capture(1).handedOff = true;
    settleAll();
    ASSERT_EQ(completion.takes.size(), 2u);
    EXPECT_FALSE(completion.takes[1].stream);
    EXPECT_FALSE(completion.takes[1].streamFinish);
    EXPECT_FALSE(shell.events.contains("stopCue"));
}

TEST_F(DictationOrchestratorTest, PlannerAndSeamJudgeOnlyForVerbatimTakes) {
    streamInCloud();
    struct Case {
        OutputMode defaultMode;
        std::optional<OutputMode> appOverride;
        bool verbatim;
    };
    for (const Case& c : {Case{OutputMode::verbatim, std::nullopt, true},
                          Case{OutputMode::polish, std::nullopt, false},
                          Case{OutputMode::polish, OutputMode::verbatim, true},
                          Case{OutputMode::verbatim, OutputMode::editorial, false}}) {
        settings.setDefaultOutputMode(c.defaultMode);
        OutputOverrides overrides;
        if (c.appOverride)
            overrides.insert("com.example.Notes", *c.appOverride);
        settings.setPerAppOutputOverrides(overrides);
        orchestrator.onFnPress();
        auto& session = *streaming.streams.back();
        ASSERT_TRUE(TestSupport::spinUntil([&] { return session.session.has_value(); }));
        EXPECT_EQ(bool(orchestrator.currentPlanner()), c.verbatim);
        EXPECT_EQ(bool(session.seamJudge), c.verbatim);
        clock.advance(300ms);
        orchestrator.onFnRelease();
        settleAll();
        ASSERT_FALSE(completion.takes.empty());
        EXPECT_EQ(bool(completion.takes.back().planner), c.verbatim);
    }
}

TEST_F(DictationOrchestratorTest, SeamJudgeAsksNothingOnceTheModeIsLocal) {
    streamInCloud();
    orchestrator.onFnPress();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return bool(stream(0).seamJudge); }));
    EXPECT_EQ(TestSupport::await(stream(0).seamJudge("we met", "on Monday")), true);
    settings.setTranscriptionMode(SettingsTypes::TranscriptionMode::local);
    EXPECT_EQ(TestSupport::await(stream(0).seamJudge("we met", "on Monday")), std::nullopt);
    EXPECT_EQ(streaming.seamCalls, 1);
}

TEST_F(DictationOrchestratorTest, LivePreviewRunsWhileRecordingAndIsSnapshotAtRelease) {
    streamInCloud();
    orchestrator.onFnPress();
    EXPECT_EQ(livePreview.starts, 1);
    EXPECT_TRUE(shell.events.contains("labelShown"));
    capture(0).deliver(speech());
    EXPECT_EQ(livePreview.buffersHeard, 1);
    orchestrator.handleLivePartialText("hello");
    EXPECT_EQ(shell.partialLabel, "hello");
    livePreview.text = "hello world";
    livePreview.errorCode = 7;
    clock.advance(300ms);
    orchestrator.onFnRelease();
    EXPECT_EQ(livePreview.stops, 1);
    capture(0).deliver(speech());
    EXPECT_EQ(livePreview.buffersHeard, 1);  // the preview hears no tail
    orchestrator.handleLivePartialText("too late");
    EXPECT_EQ(shell.partialLabel, "hello");
    settleAll();
    ASSERT_EQ(completion.takes.size(), 1u);
    const LivePartialSnapshot& partials = completion.takes[0].partials;
    EXPECT_TRUE(partials.ran);
    EXPECT_EQ(partials.draft, "hello world");
    EXPECT_EQ(partials.errorCode, 7);

    // Without speech recognition, or on the device, there is no preview: the snapshot is off.
    for (const bool local : {false, true}) {
        speechGranted = local;
        settings.setTranscriptionMode(local ? SettingsTypes::TranscriptionMode::local
                                            : SettingsTypes::TranscriptionMode::cloud);
        take(300ms);
        settleAll();
        EXPECT_EQ(livePreview.starts, 1);
        EXPECT_FALSE(completion.takes.back().partials.ran);
    }
}

TEST_F(DictationOrchestratorTest, EveryExitWithoutHandOffAbandonsTheStream) {
    streamInCloud();
    // A hold too short.
    take(200ms);
    // A capture that fails.
    take(300ms);
    capture(1).stopError = TakeCapture::AudioError{TakeCapture::AudioError::noAudioCaptured};
    // A capture cancelled by a press long after its release.
    take(300ms);
    clock.advance(26s);
    take(300ms);
    settleAll();
    // The abandonment runs as a task of its own after the take let go of its stream.
    ASSERT_TRUE(TestSupport::spinUntil(
        [&] { return stream(0).tornDown && stream(1).tornDown && stream(2).tornDown; }));
    for (std::size_t i : {0u, 1u, 2u})
        EXPECT_EQ(stream(i).failures, QStringList{"abandoned"}) << i;
    EXPECT_FALSE(stream(3).tornDown);  // handed off with its take
    EXPECT_EQ(orchestrator.releasedStreamCount(), 0u);
    EXPECT_EQ(completion.takes.size(), 1u);
}

TEST_F(DictationOrchestratorTest, SwitchingToLocalAbandonsEveryStreamOfTheTakes) {
    streamInCloud();
    take(300ms);  // released, its stop still draining
    orchestrator.onFnPress();
    ASSERT_TRUE(orchestrator.currentPlanner());
    orchestrator.handleTranscriptionModeChange(SettingsTypes::TranscriptionMode::local);
    EXPECT_EQ(prewarms, 1);
    EXPECT_EQ(streaming.invalidations, 1);
    EXPECT_FALSE(orchestrator.currentStreaming());
    EXPECT_FALSE(orchestrator.currentPlanner());
    EXPECT_EQ(orchestrator.releasedStreamCount(), 0u);
    EXPECT_FALSE(capture(0).streamFeed);
    EXPECT_FALSE(capture(1).streamFeed);
    ASSERT_TRUE(TestSupport::spinUntil([&] { return stream(0).tornDown && stream(1).tornDown; }));
    // The recording take goes on without its stream.
    EXPECT_EQ(orchestrator.phase(), Phase::recording);
    clock.advance(300ms);
    orchestrator.onFnRelease();
    EXPECT_EQ(orchestrator.releasedStreamCount(), 0u);
    settleAll();
    EXPECT_FALSE(completion.takes.back().stream);

    // Back to cloud only refreshes the menu.
    const int refreshes = shell.menuRefreshes;
    orchestrator.handleTranscriptionModeChange(SettingsTypes::TranscriptionMode::cloud);
    EXPECT_EQ(shell.menuRefreshes, refreshes + 1);
    EXPECT_EQ(streaming.invalidations, 1);
}

TEST_F(DictationOrchestratorTest, LaunchPrefetchMintsOnlyForSignedInStreamingCloudTakes) {
    streamInCloud();
    struct Case {
        TranscriptionMode mode;
        bool streaming;
        bool contextBiasing;
    };
    using enum TranscriptionMode;
    // These start nothing: had they started a task, it would mint once the settings below
    // allow it.
    for (const Case& c :
         {Case{local, true, false}, Case{cloud, false, false}, Case{cloud, true, true}}) {
        settings.setTranscriptionMode(c.mode);
        settings.setStreamingTranscriptionEnabled(c.streaming);
        settings.setContextBiasingEnabled(c.contextBiasing);
        orchestrator.prefetchStreamingCredentialForFrontmostApplication();
    }
    streamInCloud();
    settings.setContextBiasingEnabled(false);
    // Signed out, the task ends at the token.
    account.token.reset();
    const int tokenReads = account.tokenReads;
    orchestrator.prefetchStreamingCredentialForFrontmostApplication();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return account.tokenReads > tokenReads; }));
    account.token = "user-access-token";
    orchestrator.prefetchStreamingCredentialForFrontmostApplication();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return !streaming.prefetches.empty(); }));
    const decltype(streaming.prefetches) expected{{frontmostPrompt(), "user-access-token"}};
    EXPECT_EQ(streaming.prefetches, expected);
}

}  // namespace
