#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>

#include "Account/AuthTokenProvider.h"
#include "App/Tray/DictationHooks.h"
#include "Devices/HotkeyService.h"
#include "Devices/TextInjector.h"
#include "Orchestrator/DictationCompletion.h"
#include "Orchestrator/DictationOrchestrator.h"
#include "Orchestrator/LivePartialPreview.h"
#include "Orchestrator/RealtimeStreaming.h"
#include "Orchestrator/RouterTakeTranscriber.h"
#include "Orchestrator/TakeContext.h"
#include "Processing/LLMCleanupClient.h"
#include "Transcription/DesktopContextSource.h"
#include "Transcription/LivePartialService.h"
#include "Transcription/TranscriptionClient.h"
#include "Transcription/TranscriptionRouter.h"
#include "Windows/Review/VerbatimDiffWindow.h"

class ShellPresenter;

// The dictation side of the running application: the key, the transcription clients and
// router, the injector, the take completion and the orchestrator, built on the desktop's
// services and the process-wide stores. The members are declared in the order they depend on
// each other and destroyed in reverse. Main thread only.
class DictationComposition : public QObject {
    Q_OBJECT
public:
    explicit DictationComposition(ShellPresenter& presenter);
    ~DictationComposition() override;

    DictationOrchestrator& orchestrator() { return orchestrator_; }
    HotkeyService& hotkey() { return hotkey_; }
    // What the shell's launch, menu and termination ask of this side.
    DictationHooks hooks();
    // The key and the mode reach their services straight from the store: the values in
    // effect at once, so that a launch in local mode loads the model before the first take,
    // then every change.
    static void followSettings(SettingsStore& settings, HotkeyService& hotkey,
                               DictationOrchestrator& orchestrator);
    // The live preview runs only in cloud mode with the preview shown.
    static bool livePreviewCanRun(const SettingsStore& settings);

    static constexpr std::chrono::seconds kIdleTrimDelay{5};

private:
    void sayKeyChangesOfTheLayout(ShellPresenter& presenter);
    // Where the menu's insertion went, once its field is looked at.
    static QCoro::Task<> notePlace(QPointer<DictationComposition> self, InsertionTarget target,
                                   QString typed);
    void followLivePreviewSettings(SettingsStore& settings);
    void returnFreedMemoryWhenIdle();

    HotkeyService hotkey_;
    AuthTokenProvider tokens_;
    // The connection warm-up at a press, and the router's own client for the readings.
    TranscriptionClient directClient_;
    TranscriptionClient routerClient_;
    TranscriptionRouter router_;
    RouterTakeTranscriber transcriber_;
    TextInjector injector_;
    LLMCleanupClient cleanupClient_;
    VerbatimDiffWindow review_;
    DictationCompletion completion_;
    RealtimeStreaming streaming_;
    LivePartialService livePartials_;
    LivePartialPreview livePreview_;
    DesktopContextSource contextSource_;
    TakeContext context_;
    DictationOrchestrator orchestrator_;
    bool livePreviewAllowed_ = false;
    QTimer idleTrim_;
};
