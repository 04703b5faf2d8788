#include "Orchestrator/DictationOrchestrator.h"

#include <cmath>

#include "Orchestrator/TakeCompletion.h"
#include "Orchestrator/TakeMessages.h"
#include "Platform/Log.h"
#include "Processing/ParagraphPlanner.h"
#include "Settings/OutputMode.h"
#include "Settings/SettingsStore.h"
#include "Support/Clock.h"
#include "Support/RawEnum.h"

namespace {

double secondsBetween(const QDateTime& from, const QDateTime& to) {
    return static_cast<double>(from.msecsTo(to)) / 1000.0;
}

QString twoDecimals(double value) {
    return QString::number(value, 'f', 2);
}

}  // namespace

DictationOrchestrator::DictationOrchestrator(Dependencies dependencies, QObject* parent)
    : TakeOwner(parent), d_(std::move(dependencies)) {}

DictationOrchestrator::~DictationOrchestrator() = default;

QString DictationOrchestrator::phaseName(Phase phase) {
    switch (phase) {
        case Phase::idle:
            return QStringLiteral("idle");
        case Phase::recording:
            return QStringLiteral("recording");
        case Phase::transcribing:
            return QStringLiteral("transcribing");
    }
    return {};
}

void DictationOrchestrator::handleHotkeyPress() {
    const bool isRecording = phase_ == Phase::recording;
    if (recordingTrigger_.press(d_.clock.now(), isRecording)) {
        qCInfo(lcApp).noquote() << "[orchestrator] hands-free take ended by a press";
        onFnRelease();
        return;
    }
    onFnPress();
}

void DictationOrchestrator::handleHotkeyRelease() {
    const bool isRecording = phase_ == Phase::recording;
    const auto decision =
        recordingTrigger_.release(d_.clock.now(), isRecording, d_.settings.handsFree());
    if (decision == RecordingTrigger::Decision::finish)
        onFnRelease();
    else if (decision == RecordingTrigger::Decision::keep && recordingTrigger_.latched)
        qCInfo(lcApp).noquote() << "[orchestrator] hands-free: tap kept the take recording";
}

void DictationOrchestrator::handleHotkeyTyping() {
    if (phase_ != Phase::recording)
        return;
    qCInfo(lcApp).noquote() << "[orchestrator] the held key typed a character — dropping the take";
    onFnRelease(true);
}

void DictationOrchestrator::onFnPress() {
    qCInfo(lcApp).noquote() << QStringLiteral(
                                   "[orchestrator] onFnPress, phase=%1, capturesInFlight=%2")
                                   .arg(phaseName(phase_))
                                   .arg(inFlightCaptures_.size());
    const QDateTime now = d_.clock.now();
    for (auto& [captureID, capture] : inFlightCaptures_) {
        const double elapsed = secondsBetween(capture.startedAt, now);
        if (elapsed > kStuckCaptureSeconds) {
            qCInfo(lcApp).noquote()
                << QStringLiteral("[orchestrator] cancelling stuck capture %1 (elapsed=%2s)")
                       .arg(captureID)
                       .arg(twoDecimals(elapsed));
            capture.task.cancel();
        } else {
            qCInfo(lcApp).noquote()
                << QStringLiteral(
                       "[orchestrator] fn-press during a healthy capture %1 (elapsed=%2s) — "
                       "letting it finish and land")
                       .arg(captureID)
                       .arg(twoDecimals(elapsed));
        }
    }
    if (phase_ == Phase::recording) {
        qCInfo(lcApp).noquote() << "[orchestrator] onFnPress ignored — a hold is already recording";
        return;
    }
    if (d_.cancelNameLearningWatch)
        d_.cancelNameLearningWatch();
    startSessionRestoreIfNeeded();
    pressStartedAt_ = d_.clock.now();
    pressTranscriptionMode_ = d_.settings.transcriptionMode();
    const std::optional<QString> refusal = d_.microphoneRefusal();
    auto service = d_.makeCapture();
    std::shared_ptr<TakeStreamSession> stream;
    if (d_.settings.streamingTranscriptionEnabled() &&
        pressTranscriptionMode_ == TranscriptionMode::cloud) {
        stream = d_.streaming.makeStream();
        if (stream)
            service->setOnAudioBufferStream(feedStreamIngress(stream));
    }
    QPointer<DictationOrchestrator> self(this);
    std::weak_ptr<TakeCapture> weakService = service;
    const double maxHold = maxHoldSeconds();
    auto onMaxDuration = [self, weakService, maxHold] {
        const auto service = weakService.lock();
        if (self && service && service == self->audio_)
            self->maxHoldReached(maxHold);
    };
    auto started = service->startCapture(maxHold, drainingAudio_.get(), pressTranscriptionMode_,
                                         std::move(onMaxDuration));
    if (!started && refusal) {
        d_.shell.showError(*refusal, std::nullopt, true);
        return;
    }
    if (started && refusal && d_.recheckMicrophone)
        d_.recheckMicrophone();
    if (!started) {
        const QString description = started.error().message();
        d_.shell.showError(TakeMessages::couldNotStartRecording(description), std::nullopt, true);
        // The user's sentence leaves out what the system said; the log keeps it.
        const QString detail = started.error().detail;
        qCCritical(lcAudio).noquote()
            << "audio.start failed:" << description
            << (detail.isEmpty() ? QString() : QStringLiteral("(%1)").arg(detail));
        return;
    }
    audio_ = std::move(service);
    if (audio_->didAdoptPreviousEngine())
        qCInfo(lcApp).noquote()
            << "[orchestrator] re-press during the previous take's tail drain — "
               "continuing on its engine, split at this press";
    if (d_.settings.playSounds())
        d_.shell.playStartCue();
    if (d_.settings.showPill())
        d_.shell.showRecordingPill();
    startLivePreview();
    setPhase(Phase::recording);
    if (pressTranscriptionMode_ == TranscriptionMode::cloud && d_.warmUpConnection)
        d_.warmUpConnection();
    if (stream)
        startStreamingTake(std::move(stream), intendedApplication());
    sendDictationStarted();
}

void DictationOrchestrator::startSessionRestoreIfNeeded() {
    if (d_.settings.transcriptionMode() != TranscriptionMode::cloud || isRefreshingAuth_ ||
        !d_.currentAccessToken || d_.currentAccessToken())
        return;
    isRefreshingAuth_ = true;
    QPointer<DictationOrchestrator> self(this);
    auto restore = d_.restoreSession;
    startTask([self, restore]() -> QCoro::Task<> {
        co_await restore();
        if (self)
            self->isRefreshingAuth_ = false;
    });
}

void DictationOrchestrator::sendDictationStarted() {
    const TelemetryService::Properties properties{
        {QStringLiteral("mode"),
         TelemetryService::Property::string(rawValue(d_.settings.defaultOutputMode()))},
        {QStringLiteral("source"),
         TelemetryService::Property::string(rawValue(d_.settings.hotkey()))},
    };
    const bool local = d_.settings.transcriptionMode() == TranscriptionMode::local;
    d_.shell.sendTelemetry(TelemetryService::Event::dictationStarted, properties, local);
}

void DictationOrchestrator::onFnRelease(bool typedCharacter) {
    qCInfo(lcApp).noquote() << "[orchestrator] onFnRelease, phase=" + phaseName(phase_);
    if (phase_ != Phase::recording)
        return;
    audio_->markRelease();
    if (currentStreaming_)
        currentStreaming_->markReleased();
    d_.shell.hidePartialLabel();
    LivePartialSnapshot partials = stopLivePreview();
    audio_->setOnAudioBuffer({});
    auto stream = std::exchange(currentStreaming_, nullptr);
    auto planner = std::exchange(currentPlanner_, nullptr);
    if (planner)
        planner->noteRelease();
    bool shortHoldKept = false;
    if (typedCharacter || holdIsTooShort()) {
        if (!audio_->didAdoptPreviousEngine()) {
            dropShortHold(stream, planner);
            return;
        }
        qCInfo(lcApp).noquote() << "[orchestrator] short hold kept — it holds the end of the "
                                   "previous take's tail drain";
        shortHoldKept = true;
    }
    acceptRelease(shortHoldKept, std::move(partials), std::move(stream), std::move(planner));
}

void DictationOrchestrator::keepRecordingAtQuit() {
    if (phase_ != Phase::recording || !audio_)
        return;
    audio_->setOnAudioBuffer({});
    audio_->setOnAudioBufferStream({});
    audio_->keepCaptureForRecovery();
}

void DictationOrchestrator::startLivePreview() {
    if (!d_.settings.showLivePartials() ||
        d_.settings.transcriptionMode() == TranscriptionMode::local ||
        !d_.speechRecognitionGranted || !d_.speechRecognitionGranted())
        return;
    d_.shell.showPartialLabel({});
    d_.livePreview.start(*audio_);
}

LivePartialSnapshot DictationOrchestrator::stopLivePreview() {
    LivePreview& preview = d_.livePreview;
    LivePartialSnapshot snapshot;
    if (preview.isRecognizing())
        snapshot = {true, preview.partialText(), preview.lastErrorCode()};
    preview.stop();
    return snapshot;
}

bool DictationOrchestrator::holdIsTooShort() const {
    return pressStartedAt_ &&
           secondsBetween(*pressStartedAt_, d_.clock.now()) < kMinimumHoldSeconds;
}

void DictationOrchestrator::dropShortHold(const std::shared_ptr<TakeStreamSession>& stream,
                                          const std::shared_ptr<ParagraphPlanner>& planner) {
    if (d_.settings.playSounds())
        d_.shell.playStopCue();
    if (planner)
        planner->cancel();
    if (stream)
        abandonStream(stream, audio_);
    audio_->tearDownEngine();
    audio_->discardCaptureFile();
    d_.shell.hideRecordingPill();
    setPhase(inFlightCaptures_.empty() ? Phase::idle : Phase::transcribing);
    qCInfo(lcApp).noquote() << "hold too short — cancelled";
}

void DictationOrchestrator::acceptRelease(bool shortHoldKept, LivePartialSnapshot partials,
                                          std::shared_ptr<TakeStreamSession> stream,
                                          std::shared_ptr<ParagraphPlanner> planner) {
    // Read before anything else can move the focus.
    InsertionTarget target = d_.insertionTarget ? d_.insertionTarget() : InsertionTarget{};
    const auto token = d_.shell.showProcessingPill();
    const QDateTime releaseTime = d_.clock.now();
    const CaptureID captureID = ++currentCaptureID_;
    if (stream)
        releasedStreams_[captureID] = ReleasedStream{stream, audio_};
    const double heldSeconds =
        pressStartedAt_ ? secondsBetween(*pressStartedAt_, releaseTime) : 0.0;
    InjectSlot slot = d_.injectQueue.reserveSlot();
    qCInfo(lcApp).noquote() << QStringLiteral("[orchestrator] capture %1 reserved inject slot %2")
                                   .arg(captureID)
                                   .arg(slot.number());
    drainingAudio_ = audio_;
    setPhase(Phase::transcribing);
    CancelToken cancel;
    inFlightCaptures_[captureID] = InFlightCapture{cancel, releaseTime};
    processRecording(
        QPointer<DictationOrchestrator>(this),
        ReleasedTake{captureID, audio_, std::move(slot), heldSeconds, pressTranscriptionMode_,
                     std::move(partials), shortHoldKept, releaseTime, token, cancel,
                     std::move(stream), std::move(planner), std::move(target)});
}

void DictationOrchestrator::maxHoldReached(double seconds) {
    if (phase_ != Phase::recording)
        return;
    const auto whole = static_cast<long>(seconds);
    qCInfo(lcApp).noquote() << QStringLiteral(
                                   "[orchestrator] max-hold ceiling reached at %1s — auto-stopping")
                                   .arg(whole);
    d_.shell.showError(TakeMessages::maximumTakeLength(seconds), std::nullopt, true);
    onFnRelease();
}

void DictationOrchestrator::handleTranscriptionModeChange(TranscriptionMode mode) {
    if (mode == TranscriptionMode::local) {
        if (d_.prewarmLocalModel)
            d_.prewarmLocalModel();
        if (currentStreaming_)
            abandonStream(std::exchange(currentStreaming_, nullptr), audio_);
        if (currentPlanner_)
            std::exchange(currentPlanner_, nullptr)->cancel();
        d_.streaming.invalidateCredential();
        for (auto& [captureID, released] : std::exchange(releasedStreams_, {}))
            abandonStream(released.streaming, released.audio);
    }
    d_.shell.refreshStatusMenu();
}

void DictationOrchestrator::handleLivePartialText(const QString& text) {
    if (d_.settings.showLivePartials() && phase_ == Phase::recording && !text.isEmpty())
        d_.shell.setPartialLabelText(text);
}

void DictationOrchestrator::setPhase(Phase phase) {
    phase_ = phase;
    emit phaseChanged(phase);
}

void DictationOrchestrator::clearStatusIfUnchanged(const QString& message, Clock::Duration delay) {
    d_.clock.schedule(delay, this, [this, message] {
        if (d_.shell.statusLine() != message)
            return;
        d_.shell.setStatusLine({});
        d_.shell.refreshStatusMenu();
    });
}
