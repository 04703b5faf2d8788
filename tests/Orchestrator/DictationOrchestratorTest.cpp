#include <gtest/gtest.h>
#include <QDir>
#include <QUuid>

#include "App/SettingsStore.h"
#include "Orchestrator/DictationOrchestrator.h"
#include "OrchestratorFakes.h"
#include "Platform/UserDefaults.h"
#include "Storage/AudioRecoveryStore.h"
#include "support/FakeClock.h"
#include "support/TestSupport.h"

using namespace std::chrono_literals;
using Phase = DictationOrchestrator::Phase;

namespace {

QString uniquePath(const QString& stem) {
    return TestSupport::testRoot() + "/" + stem + "-" +
           QUuid::createUuid().toString(QUuid::WithoutBraces);
}

class DictationOrchestratorTest : public ::testing::Test {
protected:
    // `recoveryFolder` empty: the audio recovery store keeps nothing and every copy fails.
    explicit DictationOrchestratorTest(QString folder = uniquePath("recovery"))
        : recoveryFolder(std::move(folder)),
          defaults(uniquePath("defaults") + ".json"),
          settings(defaults),
          recovery(recoveryFolder, defaults, clock),
          orchestrator(DictationOrchestrator::Services{
              shell,
              settings,
              queue,
              recovery,
              completion,
              clock,
              [this] {
                  auto capture = std::make_shared<FakeTakeCapture>();
                  capture->adoptsPrevious = nextAdopts;
                  if (nextStartError)
                      capture->startError = std::exchange(nextStartError, std::nullopt);
                  captures.push_back(capture);
                  return capture;
              },
              [this] { return micGranted; },
              {},
              {},
              {},
              {},
              {}}) {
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
    std::vector<std::shared_ptr<FakeTakeCapture>> captures;
    bool micGranted = true;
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
    micGranted = false;
    orchestrator.onFnPress();
    EXPECT_EQ(shell.errors.value(0), "Grant microphone access to start recording");
    micGranted = true;
    nextStartError = TakeCapture::AudioError{TakeCapture::AudioError::engineUnavailable};
    orchestrator.onFnPress();
    EXPECT_TRUE(shell.errors.value(1).startsWith("Couldn't start recording: "));
    EXPECT_EQ(orchestrator.phase(), Phase::idle);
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

}  // namespace
