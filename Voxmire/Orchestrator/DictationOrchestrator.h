#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <qcoro/qcorotask.h>

#include "Devices/InjectQueue.h"
#include "Devices/RecordingTrigger.h"
#include "Orchestrator/LivePreview.h"
#include "Orchestrator/ShellPresenter.h"
#include "Orchestrator/StreamingTranscription.h"
#include "Orchestrator/TakeCapture.h"
#include "Orchestrator/TakeContext.h"
#include "Orchestrator/TakeOwner.h"
#include "Orchestrator/TakeRecord.h"
#include "Orchestrator/TakeStreamSession.h"
#include "Platform/TextInput/Workspace.h"
#include "Settings/SettingsTypes.h"
#include "Support/Async.h"
#include "Support/Clock.h"

class AudioRecoveryStore;
class ParagraphPlanner;
class SettingsStore;
class TakeCompletion;

// Turns the dictation key into takes and carries each released take to its completion.
// A press starts a capture (in cloud mode with streaming on, also a realtime stream of the
// take, and for a verbatim take its paragraph planner); a release either drops a hold that
// was too short or gives the take a capture id and an inject slot and starts its
// processing, which stops the capture and hands the take to a completion frame. Every
// released take releases its slot exactly once. Main thread only, apart from the stream's
// feed and the engine-stopped handler, which the capture calls on its own threads.
class DictationOrchestrator : public TakeOwner {
    Q_OBJECT
public:
    enum class Phase { idle, recording, transcribing };
    Q_ENUM(Phase)

    using CaptureID = quint64;
    using TranscriptionMode = SettingsTypes::TranscriptionMode;

    // A released take whose processing has not yet handed it off: cancelling `task` makes
    // the processing seal the audio for recovery once the stop returns.
    struct InFlightCapture {
        CancelToken task;
        QDateTime startedAt;
    };

    // What the orchestrator drives. The shell wires the real services at launch.
    struct Dependencies {
        ShellPresenter& shell;
        SettingsStore& settings;
        InjectQueue& injectQueue;
        AudioRecoveryStore& audioRecovery;
        TakeCompletion& completion;
        Clock& clock;
        StreamingTranscription& streaming;
        LivePreview& livePreview;
        TakeContext& context;
        std::function<std::shared_ptr<TakeCapture>()> makeCapture;
        // Why a take cannot record, by the last permission check (the sound server does not
        // answer, or it has no input); none when it can. A check made while the sound server
        // was away goes stale when it returns, so a press tries the microphone all the same,
        // and a capture that starts has the check made afresh.
        std::function<std::optional<QString>()> microphoneRefusal;
        std::function<void()> recheckMicrophone;
        std::function<std::optional<RunningApplication>()> frontmostApplication;
        // Whether the user allowed speech recognition for the live preview.
        std::function<bool()> speechRecognitionGranted;
        // The signed-in session: its access token while it stays valid for a minute more,
        // and its background restore.
        std::function<std::optional<QString>()> currentAccessToken;
        std::function<QCoro::Task<>()> restoreSession;
        // Opens the backend connection ahead of a cloud take.
        std::function<void()> warmUpConnection;
        // A new take ends any watch for name corrections.
        std::function<void()> cancelNameLearningWatch;
        // Paragraph plans of a verbatim streaming take, asked for while it is spoken.
        std::function<std::shared_ptr<ParagraphPlanner>(std::shared_ptr<StreamingTextSource>)>
            makePlanner;
        // Loads the on-device model ahead of the first local take.
        std::function<void()> prewarmLocalModel;
        // Where the text of a take released now would go.
        std::function<InsertionTarget()> insertionTarget;
    };

    static constexpr double kMinimumHoldSeconds = 0.25;
    static constexpr double kStuckCaptureSeconds = 25.0;

    explicit DictationOrchestrator(Dependencies dependencies, QObject* parent = nullptr);
    ~DictationOrchestrator() override;

    // The hotkey service's press and release callbacks.
    void handleHotkeyPress();
    void handleHotkeyRelease();
    // The held key typed a character (Right Alt as AltGr): the take ends now and is dropped
    // as a tap is, with nothing sent, typed or kept.
    void handleHotkeyTyping();
    void onFnPress();
    // Ends the take being recorded; one whose key typed a character is dropped as a tap is.
    void onFnRelease(bool typedCharacter = false);
    // The capture reached the take ceiling: ends the take as if released.
    void maxHoldReached(double seconds);
    // The application quits: a take still being recorded keeps what it captured for the
    // next start to recover.
    void keepRecordingAtQuit();
    static double maxHoldSeconds() { return 600.0; }

    // The shell's subscription to the mode in effect: the mode at launch, then every change.
    void handleTranscriptionModeChange(TranscriptionMode mode);
    void handleLivePartialText(const QString& text);
    // Mints a streaming credential for the frontmost application's prompt, so that the first
    // streamed take finds one (at launch).
    void prefetchStreamingCredentialForFrontmostApplication();

    Phase phase() const { return phase_; }
    static QString phaseName(Phase phase);
    int activeDeliveries() const { return activeDeliveries_; }
    CaptureID currentCaptureID() const { return currentCaptureID_; }
    const std::map<CaptureID, InFlightCapture>& inFlightCaptures() const {
        return inFlightCaptures_;
    }
    const RecordingTrigger& recordingTrigger() const { return recordingTrigger_; }
    // The realtime stream and paragraph planner of the take being recorded, if any.
    const std::shared_ptr<TakeStreamSession>& currentStreaming() const { return currentStreaming_; }
    const std::shared_ptr<ParagraphPlanner>& currentPlanner() const { return currentPlanner_; }
    std::size_t releasedStreamCount() const { return releasedStreams_.size(); }
    // Aborted takes sealed for recovery since the last nudge; the shell announces and
    // resets the count when the phase becomes idle.
    int pendingRecoveryNudgeCount() const { return pendingRecoveryNudgeCount_; }
    void resetRecoveryNudgeCount() { pendingRecoveryNudgeCount_ = 0; }

    bool isIdle() const override { return phase_ == Phase::idle; }
    void presentPillUnlessBusy(const QString& message, const std::optional<QString>& pillText,
                               bool autoClear, bool countNudge) override;

signals:
    // The shell hangs the phase's side effects here: the menu and icon, the recording
    // counter, the display wake, a postponed install, the recovery nudge, the telemetry flush.
    void phaseChanged(DictationOrchestrator::Phase phase);

private:
    // What processing receives from the release.
    struct ReleasedTake {
        CaptureID captureID;
        std::shared_ptr<TakeCapture> audio;
        InjectSlot slot;
        double heldSeconds;
        std::optional<TranscriptionMode> pressMode;
        LivePartialSnapshot partials;
        bool shortHoldKept;
        QDateTime releaseTime;
        std::optional<ShellPresenter::PillToken> pillToken;
        CancelToken cancel;
        std::shared_ptr<TakeStreamSession> stream;
        std::shared_ptr<ParagraphPlanner> planner;
        InsertionTarget target;
    };
    // A released take's stream until its processing hands it off, with the capture that
    // feeds it.
    struct ReleasedStream {
        std::shared_ptr<TakeStreamSession> streaming;
        std::shared_ptr<TakeCapture> audio;
    };
    // The stream's finishing task, started by the engine-stopped handler (on any thread) and
    // read by the processing once the stop has returned.
    struct StreamFinishHandle {
        std::mutex lock;
        std::optional<SharedResult<StreamOutcome>> task;
    };
    struct IntendedApp {
        std::optional<QString> name;
        std::optional<QString> bundle;
    };

    void setPhase(Phase phase);
    bool holdIsTooShort() const;
    void dropShortHold(const std::shared_ptr<TakeStreamSession>& stream,
                       const std::shared_ptr<ParagraphPlanner>& planner);
    void acceptRelease(bool shortHoldKept, LivePartialSnapshot partials,
                       std::shared_ptr<TakeStreamSession> stream,
                       std::shared_ptr<ParagraphPlanner> planner);
    void startLivePreview();
    LivePartialSnapshot stopLivePreview();
    void startSessionRestoreIfNeeded();
    void sendDictationStarted();

    static QCoro::Task<> processRecording(QPointer<DictationOrchestrator> self, ReleasedTake take);
    IntendedApp intendedApplication() const;
    static IntendedApp intendedOf(const RunningApplication& application);
    void endCapture(CaptureID captureID);
    void reportCaptureFailure(const TakeCapture::AudioError& error, CaptureID captureID,
                              bool shortHoldKept);
    void reportEarlierCaptureFailure(const QString& message, CaptureID captureID,
                                     bool savedToRecovery);
    // Clears the status line after `delay` when it still shows `message`.
    void clearStatusIfUnchanged(const QString& message, Clock::Duration delay);
    QCoro::Task<bool> sealAbortedCapture(QString url, TranscriptionMode originMode,
                                         IntendedApp intended, double heldSeconds);
    void handOff(ReleasedTake take, QString url, std::optional<QString> prompt,
                 IntendedApp intended, std::optional<SharedResult<StreamOutcome>> streamFinish);
    void releaseUndelivered(ReleasedTake& take);

    // The realtime stream of a take (DictationOrchestratorStream.cpp).
    void startStreamingTake(std::shared_ptr<TakeStreamSession> stream, const IntendedApp& front);
    static QCoro::Task<> startStreamSession(QPointer<DictationOrchestrator> self, bool judgeSeams,
                                            std::shared_ptr<TakeStreamSession> stream,
                                            std::weak_ptr<TakeCapture> audio, IntendedApp front);
    static QCoro::Task<std::optional<bool>> judgeSeam(QPointer<DictationOrchestrator> self,
                                                      QString before, QString after);
    static std::function<void(const AudioBuffer&)> feedStreamIngress(
        std::shared_ptr<TakeStreamSession> stream);
    // Detaches the stream from its capture (when given) and abandons it on its executor; the
    // capture stays alive until that ends.
    static void abandonStream(std::shared_ptr<TakeStreamSession> stream,
                              std::shared_ptr<TakeCapture> audio);
    static std::function<void()> handleEngineStopped(QPointer<DictationOrchestrator> self,
                                                     std::shared_ptr<TakeStreamSession> stream,
                                                     std::weak_ptr<TakeCapture> audio,
                                                     std::shared_ptr<StreamFinishHandle> handle,
                                                     bool playSounds);
    // Streaming cloud takes without on-screen context reuse credentials minted ahead.
    bool wantsStreamingCredential() const;
    void prefetchStreamingCredential(const std::optional<QString>& hint);
    static QCoro::Task<> prefetchForFrontmostApplication(QPointer<DictationOrchestrator> self);
    static QCoro::Task<> runDetachedCompletion(QPointer<DictationOrchestrator> self,
                                               TakeRecord record);
    void endDelivery();

    Dependencies d_;
    Phase phase_ = Phase::idle;
    RecordingTrigger recordingTrigger_;
    std::shared_ptr<TakeCapture> audio_;
    // The previous take's capture while its stop drains the tail.
    std::shared_ptr<TakeCapture> drainingAudio_;
    std::optional<QDateTime> pressStartedAt_;
    std::optional<TranscriptionMode> pressTranscriptionMode_;
    CaptureID currentCaptureID_ = 0;
    std::map<CaptureID, InFlightCapture> inFlightCaptures_;
    std::shared_ptr<TakeStreamSession> currentStreaming_;
    std::shared_ptr<ParagraphPlanner> currentPlanner_;
    std::map<CaptureID, ReleasedStream> releasedStreams_;
    int activeDeliveries_ = 0;
    int pendingRecoveryNudgeCount_ = 0;
    bool isRefreshingAuth_ = false;
};
