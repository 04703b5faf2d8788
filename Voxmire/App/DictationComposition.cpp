/*
 * Assembles the dictation pipeline and connects it to the hotkey, the settings and the shell. A
 * key press or release goes from hotkey_ to orchestrator_, which captures the take with optional
 * streaming and live preview; completion_ then has it transcribed through router_, cleaned up and
 * typed by injector_. The parts hold references to one another and to process-wide singletons, so
 * this object must outlive the work it starts. The constructor builds the parts first and connects
 * signals afterwards. hooks() opens selected operations to the rest of the application, including
 * the quit sequence.
 */
#include "App/DictationComposition.h"

#include "Account/AuthClient.h"
#include "App/NameLearning.h"
#include "Backend/BackendRequest.h"
#include "Devices/InjectQueue.h"
#include "Devices/PermissionManager.h"
#include "Orchestrator/AudioDuration.h"
#include "Orchestrator/AudioTakeCapture.h"
#include "Platform/FreedMemory.h"
#include "Platform/Loader/DesktopPlatform.h"
#include "Platform/Speech/SpeechRecognizer.h"
#include "Platform/Speech/SpellChecker.h"
#include "Platform/SystemInfo.h"
#include "Platform/UserDefaults.h"
#include "Processing/ParagraphPlanner.h"
#include "Processing/SnippetStore.h"
#include "Processing/VocabularyService.h"
#include "Settings/SettingsStore.h"
#include "Storage/AudioRecoveryStore.h"
#include "Storage/AuditLog.h"
#include "Storage/PendingErasure.h"
#include "Storage/RecoveryStore.h"
#include "Storage/TranscriptWAL.h"
#include "Support/Async.h"
#include "Transcription/LocalTranscriptionClient.h"
#include "Transcription/ModelDownloader.h"
#include "Transcription/NetworkReachability.h"

namespace {

QCoro::Task<> restoreAccountSession() {
    co_await AuthClient::shared().restoreSession();
}

// Any other status, including one the user has not decided yet, counts as no.
bool granted(PermissionManager::PermStatus status) {
    return status == PermissionManager::PermStatus::granted;
}

}  // namespace

// Parts are passed by reference to the parts that use them: tokens_ to the clients, routerClient_
// to router_, router_ to transcriber_, and that to completion_. Members are built in the order of
// their declaration, whatever the order here, so a part must be declared before one whose
// constructor uses it. State that can change, such as the token, the permissions or the installed
// model, goes in as functions and is read when needed.
DictationComposition::DictationComposition(ShellPresenter& presenter)
    : tokens_(AuthClient::shared()),
      directClient_(BackendRequest::shared(), tokens_, Clock::system(), readAudioDuration),
      routerClient_(BackendRequest::shared(), tokens_, Clock::system(), readAudioDuration),
      router_({
          .cloud = routerClient_,
          .local = LocalTranscriptionClient::shared(),
          .reachability = NetworkReachability::shared(),
          .auditLog = AuditLog::shared(),
          .settings = SettingsStore::shared(),
          .clock = Clock::system(),
          .audioDuration = readAudioDuration,
          .installedModelFolder = [] { return ModelDownloader::shared().installedModelFolder(); },
          .canRunOnDevice = [] { return SystemInfo::canRunOnDevice(); },
      }),
      transcriber_(router_),
      cleanupClient_(BackendRequest::shared(), tokens_),
      review_(DesktopPlatform::workspace(), Clock::system()),
      completion_({
          .shell = presenter,
          .settings = SettingsStore::shared(),
          .defaults = UserDefaults::standard(),
          .transcriber = transcriber_,
          .vocabulary = VocabularyService::shared(),
          .snippets = SnippetStore::shared(),
          .spellChecker = SpellChecker::shared(),
          .cleanupClient = cleanupClient_,
          .review = review_,
          .wal = TranscriptWAL::shared(),
          .recovery = RecoveryStore::shared(),
          .audioRecovery = AudioRecoveryStore::shared(),
          .auditLog = AuditLog::shared(),
          .clock = Clock::system(),
          .inject = TakeDelivery::injectingWith(injector_),
          .frontmostApplication = TakeDelivery::frontmostOf(DesktopPlatform::workspace()),
          .audioDuration = readAudioDuration,
          .takeAudioFolder = appDataDirectory(),
          .textTaken = TakeDelivery::takenFrom(injector_),
      }),
      streaming_({
          .backend = BackendRequest::shared(),
          .auditLog = AuditLog::shared(),
          .clock = Clock::system(),
          .realtimeService = RealtimeStreaming::configuredService(),
          .accessToken = [] { return AuthClient::shared().currentAccessToken(); },
          .language = TranscriptionClient::preferredLanguageCode,
      }),
      livePartials_([] { return SpeechRecognizer::forLocale(QLocale::system()); },
                    [] { return granted(PermissionManager::shared().speechRecognition()); }),
      livePreview_(livePartials_),
      contextSource_(DesktopPlatform::accessibility(), DesktopPlatform::pasteboard()),
      context_(SettingsStore::shared(), contextSource_,
               [] { return VocabularyService::shared().terms(); }),
      orchestrator_({
          .shell = presenter,
          .settings = SettingsStore::shared(),
          .injectQueue = InjectQueue::shared(),
          .audioRecovery = AudioRecoveryStore::shared(),
          .completion = completion_,
          .clock = Clock::system(),
          .streaming = streaming_,
          .livePreview = livePreview_,
          .context = context_,
          .makeCapture = [] { return std::make_shared<AudioTakeCapture>(); },
          .microphoneRefusal =
              [] {
                  // Works from the status already known, without waiting for the system;
                  // recheckMicrophone starts the refresh separately, so a press is not delayed by
                  // it.
                  return PermissionManager::microphoneRefusal(
                      PermissionManager::shared().microphone());
              },
          .recheckMicrophone =
              [] { startTask([] { return PermissionManager::shared().refresh(); }); },
          .frontmostApplication = TakeDelivery::frontmostOf(DesktopPlatform::workspace()),
          .speechRecognitionGranted =
              [] { return granted(PermissionManager::shared().speechRecognition()); },
          .currentAccessToken = [] { return AuthClient::shared().currentAccessToken(); },
          .restoreSession = restoreAccountSession,
          .warmUpConnection = [this] { directClient_.warmUpTranscriptionConnection(); },
          .cancelNameLearningWatch = [] { nameLearningWatcher().cancel(); },
          .makePlanner =
              [this](std::shared_ptr<StreamingTextSource> source) {
                  // Builds a new planner for the given text source. The planner is shared, but it
                  // borrows tokens_ and so must not be used after this object is gone.
                  return std::make_shared<ParagraphPlanner>(
                      std::move(source), BackendRequest::shared(), tokens_, SettingsStore::shared(),
                      Clock::system());
              },
          .prewarmLocalModel = [this] { router_.prewarmLocalModel(); },
          .insertionTarget = [this] { return injector_.currentTarget(); },
      }) {
    hotkey_.onPress = [this] {
        // The dictionary (some 8 MB) loads on a worker while the key is held, ready for the
        // take's text; an application that was never used holds none of it.
        SpellChecker::shared().preload();
        orchestrator_.handleHotkeyPress();
    };
    hotkey_.onRelease = [this] {
        orchestrator_.handleHotkeyRelease();
        // A later take queues behind a review that waits: the review must stay in sight.
        review_.bringToFront();
    };
    hotkey_.onTyping = [this] { orchestrator_.handleHotkeyTyping(); };
    // Connected before followSettings() hands the key to hotkey_, so a change of key reported from
    // then on is heard.
    sayKeyChangesOfTheLayout(presenter);
    connect(&livePartials_, &LivePartialService::partialTextChanged, &orchestrator_,
            &DictationOrchestrator::handleLivePartialText);
    followSettings(SettingsStore::shared(), hotkey_, orchestrator_);
    followLivePreviewSettings(SettingsStore::shared());
    returnFreedMemoryWhenIdle();
}

// Said once, when the layout changes: the note stays on the status line until something
// replaces it, and goes when the layout gives Right Alt back.
void DictationComposition::sayKeyChangesOfTheLayout(ShellPresenter& presenter) {
    connect(&hotkey_, &HotkeyService::keyInEffectChangedByLayout, this,
            [&presenter](HotkeyService::Choice key) {
                // The note doubles as the mark of who wrote the line: it is cleared only if it
                // still stands there. If another message has replaced it by the time Right Alt
                // comes back, that message stays.
                const QString note = HotkeyService::altGrFallbackNote();
                if (key == HotkeyService::Choice::ctrlAlt)
                    presenter.setStatusLine(note);
                else if (presenter.statusLine() == note)
                    presenter.setStatusLine({});
            });
}

// Both conditions are needed: with live partials switched on but transcription set to the local
// model, the answer is still false.
bool DictationComposition::livePreviewCanRun(const SettingsStore& settings) {
    return settings.transcriptionMode() == SettingsStore::TranscriptionMode::cloud &&
           settings.showLivePartials();
}

// The recognizer loads at the first press that runs the preview, or as soon as the settings
// allow the preview while the application runs; it goes when they no longer do.
void DictationComposition::followLivePreviewSettings(SettingsStore& settings) {
    // Only records the starting state and loads nothing, even if the preview is allowed at launch;
    // the first press does that.
    livePreviewAllowed_ = livePreviewCanRun(settings);
    const auto follow = [this, &settings] {
        const bool allowed = livePreviewCanRun(settings);
        // Acts on a change of the answer, not on every signal. Starting from allowed, an unrelated
        // setting gives true again and returns here; switching to local gives false and releases
        // the recognizer; switching back prepares it. If both signals fire for one change, the
        // second finds nothing to do.
        if (allowed == livePreviewAllowed_)
            return;
        livePreviewAllowed_ = allowed;
        if (allowed)
            livePartials_.prepare();
        else
            livePartials_.release();
    };
    connect(&settings, &SettingsStore::changed, this, follow);
    connect(&settings, &SettingsStore::transcriptionModeChanged, this, follow);
}

// What a take held (its audio, encodings and readings) was freed on several threads, and the
// spell checker's dictionary is loaded for the take's text and a correction's read-back; once
// the application has been idle a few seconds after either, they go back to the system.
void DictationComposition::returnFreedMemoryWhenIdle() {
    // Starting a running timer begins its delay again, so takes in quick succession push the
    // release back until a pause is long enough.
    connect(&orchestrator_, &DictationOrchestrator::phaseChanged, this, [this](auto phase) {
        if (phase == DictationOrchestrator::Phase::idle)
            idleTrim_.start();
    });
    // start() also has overloads that take an interval; qOverload picks the one without arguments,
    // which uses the interval set below.
    connect(&nameLearningWatcher(), &NameLearningWatcher::readBackFinished, &idleTrim_,
            qOverload<>(&QTimer::start));
    idleTrim_.setSingleShot(true);
    idleTrim_.setInterval(kIdleTrimDelay);
    connect(&idleTrim_, &QTimer::timeout, this, [this] {
        // The timer is not stopped when a new take begins, so the state is checked again here. A
        // recording or an unfinished delivery may still need the dictionary; this turn is then
        // skipped, and the next return to idle or finished read-back starts the timer again.
        if (orchestrator_.phase() != DictationOrchestrator::Phase::idle ||
            orchestrator_.activeDeliveries() != 0)
            return;
        // Released first, so that the dictionary's memory is among what is given back to the
        // system.
        SpellChecker::shared().release();
        returnFreedMemory();
    });
}

DictationComposition::~DictationComposition() = default;

// The signals tell only of changes, so the current key and mode are also applied by hand; without
// that, both receivers would keep their defaults until the user touched a setting.
void DictationComposition::followSettings(SettingsStore& settings, HotkeyService& hotkey,
                                          DictationOrchestrator& orchestrator) {
    connect(&settings, &SettingsStore::hotkeyChanged, &hotkey, &HotkeyService::setHotkey);
    hotkey.setHotkey(settings.hotkey());
    connect(&settings, &SettingsStore::transcriptionModeChanged, &orchestrator,
            &DictationOrchestrator::handleTranscriptionModeChange);
    orchestrator.handleTranscriptionModeChange(settings.transcriptionMode());
}

// Finds out where the text just typed landed and stores it for the next take. The look at the
// field is awaited, and this object may be destroyed meanwhile, hence the QPointer that is tested
// before and after.
QCoro::Task<> DictationComposition::notePlace(QPointer<DictationComposition> self,
                                              InsertionTarget target, QString typed) {
    if (!self)
        co_return;
    // The time of the injection serves as its identity. If text typed at 10:00:00 is still being
    // looked up when another take types at 10:00:02, the times differ and the older result is
    // dropped, leaving the newer one's data alone.
    const std::optional<QDateTime> injectedAt = self->orchestrator_.lastInjectionAt;
    const InsertionPlace place = co_await InsertionTarget::placeOf(std::move(target));
    // A take typed meanwhile is the last insertion now.
    if (!self || self->orchestrator_.lastInjectionAt != injectedAt)
        co_return;
    // Place and text are set together, with no wait between them, so they describe the same
    // insertion.
    self->orchestrator_.lastInsertionPlace = place;
    self->orchestrator_.lastTyped = typed;
}

// The functions capture this, and cloud and router point to members, so the hooks must not be used
// after the composition is destroyed.
DictationHooks DictationComposition::hooks() {
    DictationHooks hooks;
    hooks.phase = [this] { return orchestrator_.phase(); };
    hooks.activeDeliveries = [this] { return orchestrator_.activeDeliveries(); };
    hooks.lastTranscript = [this] { return orchestrator_.lastTranscript; };
    hooks.inject = [this](QString text) { return injector_.inject(std::move(text)); };
    hooks.noteInjection = [this](const QString& typed) {
        // Must be set before the task starts, because notePlace() takes this value as the mark of
        // its own injection.
        orchestrator_.lastInjectionAt = Clock::system().now();
        // Until the look at the field is done, no take continues this text.
        orchestrator_.lastInsertionPlace.reset();
        // The target is read now, while the field that received the text is still the current one;
        // the user may move elsewhere before the look is done. notePlace() gets its arguments by
        // value, so it does not depend on this lambda staying alive.
        startTask([self = QPointer<DictationComposition>(this), target = injector_.currentTarget(),
                   typed] { return notePlace(self, target, typed); });
    };
    hooks.startNameLearning = [](const QString& pasted) { nameLearningWatcher().start(pasted); };
    hooks.cloud = &routerClient_;
    hooks.router = &transcriber_;
    hooks.localModelUsable = [this] { return router_.localModelUsable(); };
    hooks.startHotkey = [this] { return hotkey_.start(); };
    hooks.whyHotkeyNotInstalled = [this] { return hotkey_.whyNotInstalled(); };
    hooks.stopHotkey = [this] { hotkey_.stop(); };
    hooks.prefetchStreamingCredential = [this] {
        orchestrator_.prefetchStreamingCredentialForFrontmostApplication();
    };
    // Quitting cancels the processing of released takes; a take still recording lands what
    // it captured in its capture file, which the next start adopts.
    hooks.terminate = [this] {
        // The live preview stops first, then the running recording is settled, and only then are
        // the released takes cancelled. The loop asks them to stop and does not wait until they
        // have.
        livePartials_.stop();
        orchestrator_.keepRecordingAtQuit();
        for (const auto& [captureID, capture] : orchestrator_.inFlightCaptures()) {
            CancelToken task = capture.task;  // a copy shares the token
            task.cancel();
        }
    };
    return hooks;
}
