/*
 * Builds the real dictation side and joins it to the shell in both directions. setupDictation()
 * creates one DictationServices object, routes key presses, releases and settings changes to its
 * orchestrator, and fills dictation_ with hooks through which the rest of the shell reaches it. In
 * the other direction the orchestrator and the completion hold this delegate and call its pill,
 * label, counter, sound and telemetry methods. The counter, the display wake and the recovery
 * nudge keep their state in DictationServices, so setupDictation() must have run before they are
 * called.
 */
#include "AppDelegate.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "Account/AuthClient.h"
#include "Account/AuthTokenProvider.h"
#include "App/DisplayWakefulnessAssertion.h"
#include "App/PartialLabel.h"
#include "App/PartialView.h"
#include "App/RecordingPill.h"
#include "App/RecoveryPill.h"
#include "App/SettingsStore.h"
#include "App/SoundPlayer.h"
#include "App/UsageTracker.h"
#include "Devices/HotkeyService.h"
#include "Devices/InjectQueue.h"
#include "Devices/PermissionManager.h"
#include "Devices/TextInjector.h"
#include "Orchestrator/AudioTakeCapture.h"
#include "Orchestrator/DictationCompletion.h"
#include "Orchestrator/DictationOrchestrator.h"
#include "Orchestrator/LivePreview.h"
#include "Orchestrator/RouterTakeTranscriber.h"
#include "Orchestrator/StreamingTranscription.h"
#include "Orchestrator/TakeContext.h"
#include "Orchestrator/VerbatimReview.h"
#include "Platform/AudioFiles.h"
#include "Platform/DesktopPlatform.h"
#include "Platform/Log.h"
#include "Platform/SpellChecker.h"
#include "Platform/UserDefaults.h"
#include "Processing/LLMCleanupClient.h"
#include "Processing/ParagraphPlanner.h"
#include "Processing/SnippetStore.h"
#include "Processing/VocabularyService.h"
#include "Storage/AudioRecoveryStore.h"
#include "Storage/AuditLog.h"
#include "Storage/PendingErasure.h"
#include "Storage/RecoveryStore.h"
#include "Storage/TranscriptWAL.h"
#include "Support/BackendRequest.h"
#include "Support/RawEnum.h"
#include "Transcription/DesktopContextSource.h"
#include "Transcription/NetworkReachability.h"
#include "Transcription/TranscriptionClient.h"
#include "Transcription/TranscriptionRouter.h"
#include "Transcription/UnavailableLocalTranscriber.h"

namespace {

// How long the saved-takes pill stays up, and the least time between two such pills.
constexpr double kRecoveryNudgeSeconds = 6;
constexpr qint64 kRecoveryNudgeQuietSeconds = 600;

// Whole seconds of an audio file, read on a worker: the file may be long.
QCoro::Task<std::optional<qint64>> readAudioDuration(QString path) {
    // The path is copied into the callable, so the worker does not depend on this coroutine's
    // parameter.
    auto read = [path]() -> std::optional<qint64> {
        const auto seconds = AudioFiles::system().duration(path);
        if (!seconds)
            return std::nullopt;
        // The cast drops the fraction, so 3.9 seconds is reported as 3. An unreadable duration
        // stays nullopt and is not turned into 0.
        return static_cast<qint64>(*seconds);
    };
    co_return co_await runOnWorker(std::move(read));
}

// Wraps the shared client's call in a plain function, so that it can be handed to the orchestrator
// as one of its hooks.
QCoro::Task<> restoreAccountSession() {
    co_await AuthClient::shared().restoreSession();
}

// This build has no realtime streaming client: takes are read as a whole after the release,
// and no streaming credential is minted.
class NoStreaming final : public StreamingTranscription {
public:
    // Null tells the caller that there is no live session for the take.
    std::shared_ptr<TakeStreamSession> makeStream() override { return nullptr; }
    std::optional<QString> cachedCredential(const std::optional<QString>&) override {
        return std::nullopt;
    }
    void prefetchCredential(const std::optional<QString>&, const QString&) override {}
    void invalidateCredential() override {}
    // Gives no verdict rather than a false one, so the caller can tell "not judged" from "judged
    // and refused".
    QCoro::Task<std::optional<bool>> judgeSeam(QString, QString) override {
        co_return std::nullopt;
    }
};

// This build has no on-device recognizer for the live preview: nothing is recognized while
// the key is held.
class NoLivePreview final : public LivePreview {
public:
    void start(TakeCapture&) override {}
    void stop() override {}
    bool isRecognizing() const override { return false; }
    QString partialText() const override { return {}; }
    std::optional<int> lastErrorCode() const override { return std::nullopt; }
};

// Translates the orchestrator's phase for the shell's hooks. The switch has no default, so a
// compiler that checks enum switches can point out a phase added later; until it gets a case of
// its own, such a phase reads as idle.
DictationPhase shellPhase(DictationOrchestrator::Phase phase) {
    switch (phase) {
        case DictationOrchestrator::Phase::recording:
            return DictationPhase::recording;
        case DictationOrchestrator::Phase::transcribing:
            return DictationPhase::transcribing;
        case DictationOrchestrator::Phase::idle:
            break;
    }
    return DictationPhase::idle;
}

// Stands in for the review window, which this build does not have: a cleanup the service
// judged to change the meaning keeps the dictated words, any other cleanup stands.
class UnseenReview final : public VerbatimReview {
public:
    QCoro::Task<Choice> present(QString, QString, OutputMode,
                                std::optional<QString> catastrophicReason) override {
        // What counts is whether a reason is present, not its text: an engaged optional holding an
        // empty string still rejects. The second field stays empty because nobody has edited the
        // text.
        co_return Choice{catastrophicReason ? Choice::Kind::reject : Choice::Kind::accept, {}};
    }
};

}  // namespace

// Declared in the order they depend on each other; destroyed in reverse.
struct AppDelegate::DictationServices {
    // Members are initialized in the order of their declaration below, whatever the order of this
    // list. A member passed by reference to another must therefore be declared above it. The
    // lambdas that capture this read their members when called, not here.
    explicit DictationServices(AppDelegate& shell)
        : directClient(BackendRequest::shared(), tokens, Clock::system(), readAudioDuration),
          routerClient(BackendRequest::shared(), tokens, Clock::system(), readAudioDuration),
          router({routerClient, local, NetworkReachability::shared(), AuditLog::shared(),
                  SettingsStore::shared(), Clock::system(), readAudioDuration,
                  [] { return std::optional<QString>(); }, [] { return false; }}),
          transcriber(router),
          cleanupClient(BackendRequest::shared(), tokens),
          completion({shell, SettingsStore::shared(), UserDefaults::standard(), transcriber,
                      VocabularyService::shared(), SnippetStore::shared(), SpellChecker::shared(),
                      cleanupClient, review, TranscriptWAL::shared(), RecoveryStore::shared(),
                      AudioRecoveryStore::shared(), AuditLog::shared(), Clock::system(),
                      [this](QString text, InsertionTarget target) {
                          // The target comes from the caller, so the text goes to the field chosen
                          // for that take. The dictation_.inject hook passes no target.
                          return injector.inject(std::move(text), std::move(target));
                      },
                      [] { return DesktopPlatform::workspace().frontmostApplication(); },
                      readAudioDuration, appDataDirectory()}),
          orchestrator(DictationOrchestrator::Services{
              shell,
              SettingsStore::shared(),
              InjectQueue::shared(),
              AudioRecoveryStore::shared(),
              completion,
              Clock::system(),
              streaming,
              livePreview,
              context,
              [] { return std::make_shared<AudioTakeCapture>(); },
              [] {
                  // Asked again at each call, so a permission changed while the app runs is seen.
                  // Any status other than granted counts as no.
                  return PermissionManager::shared().microphone() ==
                         PermissionManager::PermStatus::granted;
              },
              [] { return DesktopPlatform::workspace().frontmostApplication(); },
              [] {
                  return PermissionManager::shared().speechRecognition() ==
                         PermissionManager::PermStatus::granted;
              },
              [] { return AuthClient::shared().currentAccessToken(); },
              restoreAccountSession,
              [this] { directClient.warmUpTranscriptionConnection(); },
              // Names are not learned from corrections yet: there is no watch to end.
              [] {},
              [this](std::shared_ptr<StreamingTextSource> source) {
                  // Each streamed source gets a planner of its own, which takes over the source;
                  // the request, token, settings and clock objects are shared by all planners.
                  return std::make_shared<ParagraphPlanner>(
                      std::move(source), BackendRequest::shared(), tokens, SettingsStore::shared(),
                      Clock::system());
              },
              [this](SettingsTypes::HotkeyChoice choice) { hotkey.setHotkey(choice); },
              [this] { router.prewarmLocalModel(); },
              [this] { return injector.currentTarget(); },
          }) {}

    HotkeyService hotkey;
    DisplayWakefulnessAssertion displayWake;
    // Used by both transcription clients, the cleanup client and the paragraph planners, so it
    // stands above the members built with it.
    AuthTokenProvider tokens{AuthClient::shared()};
    // The connection warm-up at a press, and the router's own client for the readings.
    TranscriptionClient directClient;
    TranscriptionClient routerClient;
    UnavailableLocalTranscriber local;
    TranscriptionRouter router;
    RouterTakeTranscriber transcriber;
    TextInjector injector;
    LLMCleanupClient cleanupClient;
    UnseenReview review;
    DictationCompletion completion;
    NoStreaming streaming;
    NoLivePreview livePreview;
    DesktopContextSource contextSource{DesktopPlatform::accessibility(),
                                       DesktopPlatform::pasteboard()};
    // The vocabulary is passed as a function rather than a list, so terms edited later are picked
    // up at the next call.
    TakeContext context{SettingsStore::shared(), contextSource,
                        [] { return VocabularyService::shared().terms(); }};
    // Declared below everything its services refer to, so it is destroyed before them.
    DictationOrchestrator orchestrator;
    QTimer recordingCounter;
    // Also tells whether the counter runs: empty means stopped.
    std::optional<QDateTime> recordingCounterStartedAt;
    // Empty until a nudge has really been shown; one that was held back does not set it.
    std::optional<QDateTime> lastRecoveryNudgeAt;
};

void AppDelegate::setupDictation() {
    // dictationServices_ is assigned only after the constructor returns. Nothing built in there
    // may call back into a method of this delegate that uses the pointer.
    dictationServices_ = std::make_shared<DictationServices>(*this);
    DictationServices& d = *dictationServices_;
    // The handlers are set before the service can be started, which happens through the
    // startHotkey hook below, so no press arrives without a receiver.
    d.hotkey.onPress = [this] { dictationServices_->orchestrator.handleHotkeyPress(); };
    d.hotkey.onRelease = [this] { dictationServices_->orchestrator.handleHotkeyRelease(); };
    // Applies the stored choice directly. Later changes go through the orchestrator, which holds
    // its own hook to setHotkey().
    d.hotkey.setHotkey(SettingsStore::shared().hotkey());
    dictation_.prefetchStreamingCredential = [&d] {
        d.orchestrator.prefetchStreamingCredentialForFrontmostApplication();
    };
    // Keys other than these two are ignored here. The new value is read from the store, since the
    // signal carries just the key.
    connect(&SettingsStore::shared(), &SettingsStore::changed, this, [this](const QString& key) {
        DictationOrchestrator& orchestrator = dictationServices_->orchestrator;
        if (key == QLatin1String("hotkey"))
            orchestrator.handleHotkeyChoiceChange(SettingsStore::shared().hotkey());
        else if (key == QLatin1String("transcriptionMode"))
            orchestrator.handleTranscriptionModeChange(SettingsStore::shared().transcriptionMode());
    });
    d.recordingCounter.setInterval(std::chrono::seconds(1));
    connect(&d.recordingCounter, &QTimer::timeout, this, &AppDelegate::tickRecordingCounter);

    DictationOrchestrator& orchestrator = d.orchestrator;
    // The hooks from here on hold references or raw pointers into the DictationServices object, so
    // they may be called only while that object lives.
    dictation_.phase = [&orchestrator] { return shellPhase(orchestrator.phase()); };
    dictation_.activeDeliveries = [&orchestrator] { return orchestrator.activeDeliveries(); };
    dictation_.lastTranscript = [&orchestrator] { return orchestrator.lastTranscript; };
    dictation_.inject = [&d](QString text) { return d.injector.inject(std::move(text)); };
    // Uses the system clock, the same one the orchestrator was given, so that the two times can be
    // compared.
    dictation_.noteInjection = [&orchestrator] {
        orchestrator.lastInjectionAt = Clock::system().now();
    };
    // The router's client, not directClient, which serves only the connection warm-up.
    dictation_.cloud = &d.routerClient;
    dictation_.router = &d.transcriber;
    dictation_.localModelUsable = [&d] { return d.router.localModelUsable(); };
    dictation_.startHotkey = [&d] { return d.hotkey.start(); };
    dictation_.stopHotkey = [&d] { d.hotkey.stop(); };
    // Quitting cancels the processing of released takes; a take still recording keeps its
    // capture file, which the next start adopts.
    dictation_.terminate = [&orchestrator] {
        // Goes over every capture in flight; with none, quitting has nothing to cancel.
        for (const auto& [captureID, capture] : orchestrator.inFlightCaptures()) {
            CancelToken task = capture.task;  // a copy shares the token
            task.cancel();
        }
    };
}

void AppDelegate::showErrorPill(const QString& text, double seconds) {
    d_.services.showErrorPill(text, seconds);
}

void AppDelegate::showRecoveryPill(const QString& text, const QUuid& entry, double seconds) {
    // The pill is shared by the process and may still be clicked after this delegate is gone. The
    // guarded pointer then makes the action return false instead of touching a dead object.
    RecoveryPill::shared().show(
        text,
        [self = QPointer(this), entry] { return self && self->copyRecoveredDictation(entry); },
        seconds);
}

// Looks the entry up again at the click, since it may have been removed while the pill was
// showing. False means it was not found; true means that the copy was asked for.
bool AppDelegate::copyRecoveredDictation(const QUuid& entry) {
    const QVariant represented(entry.toString());
    if (!RecoveryMenuActions::findEntry(RecoveryStore::shared().entries(), represented))
        return false;
    recoverCopy(represented);
    return true;
}

// Never modal: a take that could not type its text must not wait for the user.
void AppDelegate::showSecureInputAlert(const QString& title, const QString& text,
                                       std::function<void()> onDontShowAgain) {
    // Has no parent to own it: WA_DeleteOnClose below frees it once the user closes it.
    auto* alert = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok);
    QPushButton* dontShow =
        alert->addButton(QStringLiteral("Don't show again"), QMessageBox::RejectRole);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // Both buttons end up here, so the pressed one is compared. The callback is tested first
    // because calling an empty std::function throws.
    connect(alert, &QMessageBox::buttonClicked, alert,
            [dontShow, onDontShowAgain = std::move(onDontShowAgain)](QAbstractButton* button) {
                if (button == dontShow && onDontShowAgain)
                    onDontShowAgain();
            });
    // Returns at once, where exec() would hold the caller in a nested event loop until the box is
    // answered.
    alert->open();
}

void AppDelegate::showSignInWindow() {
    d_.services.presentSignInWindow();
}

QString AppDelegate::statusLine() const {
    // No status becomes an empty string, so callers cannot tell "none" from "empty".
    return statusLine_.text().value_or(QString());
}

void AppDelegate::setStatusLine(const QString& text) {
    statusLine_.setText(text);
}

void AppDelegate::playStartCue() {
    SoundPlayer::shared().playStartCue();
}

void AppDelegate::playStopCue() {
    SoundPlayer::shared().playStopCue();
}

void AppDelegate::showRecordingPill() {
    RecordingPill::shared().show();
}

// The token goes back to the caller, which can later hand it to hideRecordingPillForTake() to hide
// the pill for that take.
std::optional<ShellPresenter::PillToken> AppDelegate::showProcessingPill() {
    return RecordingPill::shared().showProcessing();
}

void AppDelegate::hideRecordingPill() {
    RecordingPill::shared().hide();
}

void AppDelegate::hideRecordingPillForTake(std::optional<PillToken> token) {
    RecordingPill::shared().hideForTake(token);
}

void AppDelegate::showPartialLabel(const QString& text) {
    PartialLabel::shared().show(text);
}

void AppDelegate::setPartialLabelText(const QString& text) {
    PartialLabel& label = PartialLabel::shared();
    // Without a content view the text is dropped. The layout follows the text change because it
    // has to fit the new text.
    if (PartialView* view = label.contentView()) {
        view->setText(text);
        label.relayout();
    }
}

void AppDelegate::hidePartialLabel() {
    PartialLabel::shared().hide();
}

void AppDelegate::startRecordingCounter() {
    DictationServices& d = *dictationServices_;
    // A second start while counting keeps the first start time, so the display does not jump back
    // to 0:00.
    if (d.recordingCounterStartedAt)
        return;
    d.recordingCounterStartedAt = d_.clock.now();
    d.recordingCounter.start();
    // Shows 0:00 right away; the timer's first tick comes a second later.
    tickRecordingCounter();
}

void AppDelegate::tickRecordingCounter() {
    // The elapsed time is taken from the clock, not from counting ticks, so late or skipped ticks
    // add no error. After a stop there is no start time and nothing is shown.
    const auto& startedAt = dictationServices_->recordingCounterStartedAt;
    if (startedAt)
        showRecordingCounter(elapsedLabel(startedAt->secsTo(d_.clock.now())));
}

void AppDelegate::stopRecordingCounter() {
    DictationServices& d = *dictationServices_;
    d.recordingCounter.stop();
    d.recordingCounterStartedAt.reset();
    // Passing no label clears the counter from the display. This happens even if no count was
    // running.
    showRecordingCounter(std::nullopt);
}

QString AppDelegate::elapsedLabel(qint64 seconds) {
    // A clock set back during a take would give a negative time, which is shown as 0:00. Minutes
    // are not split into hours: 125 seconds give "2:05" and 3700 give "61:40".
    seconds = std::max<qint64>(seconds, 0);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void AppDelegate::acquireDisplayWake() {
    dictationServices_->displayWake.acquire();
}

void AppDelegate::releaseDisplayWake() {
    dictationServices_->displayWake.release();
}

void AppDelegate::resumePostponedInstall() {
    updaterAuditDelegate_.resumePostponedInstall();
}

void AppDelegate::showRecoveryNudgeIfDue() {
    DictationServices& d = *dictationServices_;
    const int count = d.orchestrator.pendingRecoveryNudgeCount();
    if (count < 1)
        return;
    const QDateTime now = d_.clock.now();
    // With the last nudge at 0 s, a call at 300 s is quiet and one at 600 s is not, as the
    // comparison is strict. Before the first nudge it is never quiet.
    const bool quiet =
        d.lastRecoveryNudgeAt && d.lastRecoveryNudgeAt->secsTo(now) < kRecoveryNudgeQuietSeconds;
    if (!quiet && SettingsStore::shared().showPill()) {
        d_.services.showErrorPill(RecoveryPill::savedTakesLabel(count), kRecoveryNudgeSeconds);
        // Set only when the pill was shown, so a nudge suppressed by the showPill setting does not
        // start a quiet period.
        d.lastRecoveryNudgeAt = now;
    }
    // Reset even when nothing was shown: takes saved during the quiet period are not added to the
    // count of a later nudge.
    d.orchestrator.resetRecoveryNudgeCount();
}

// Names are not learned from corrections yet: nothing watches the field.
void AppDelegate::startNameLearning(const QString&) {}

void AppDelegate::recordUsage(double seconds) {
    UsageTracker::shared().record(seconds);
}

void AppDelegate::sendTelemetry(TelemetryService::Event event,
                                const TelemetryService::Properties& properties, bool deferred) {
    // Deferred events wait in the shared telemetry service until flushDeferredTelemetry(); the
    // others go out through the shell services given to this delegate, which tests can replace.
    if (deferred)
        TelemetryService::shared().enqueueDeferred(event, properties);
    else
        d_.services.captureTelemetry(event, properties);
}

void AppDelegate::flushDeferredTelemetry() {
    TelemetryService::shared().flushDeferredEvents();
}
