// The released take: processing until the hand-off, and the completion frame after it.
#include <QFileInfo>
#include <cmath>

#include "Orchestrator/DictationOrchestrator.h"
#include "Orchestrator/TakeCompletion.h"
#include "Orchestrator/TakeMessages.h"
#include "Platform/Log.h"
#include "Processing/ParagraphPlanner.h"
#include "Settings/SettingsStore.h"
#include "Storage/AudioRecoveryStore.h"
#include "Storage/CaptureFiles.h"
#include "Support/Clock.h"

namespace {

QString withoutExtension(const QString& path) {
    const QFileInfo info(path);
    return info.path() + QLatin1Char('/') + info.completeBaseName();
}

// Deletes the take's temporary capture files (or remembers them for a later sweep).
void settleCaptureFiles(const QString& path) {
    std::lock_guard guard(CaptureFiles::captureLock());
    CaptureFiles::markCaptureSettled(withoutExtension(path));
}

}  // namespace

QCoro::Task<> DictationOrchestrator::processRecording(QPointer<DictationOrchestrator> self,
                                                      ReleasedTake take) {
    qCInfo(lcApp).noquote() << "[orchestrator] processRecording start";
    const bool isLocal = take.pressMode.value_or(self->d_.settings.transcriptionMode()) ==
                             TranscriptionMode::local ||
                         self->d_.settings.transcriptionMode() == TranscriptionMode::local;
    // The application of the insertion target read at the release; a second look at the
    // desktop only where no target is read.
    const IntendedApp intended = self->d_.insertionTarget ? intendedOf(take.target.application)
                                                          : self->intendedApplication();
    const bool playSounds = self->d_.settings.playSounds();
    auto audio = take.audio;
    auto handle = std::make_shared<StreamFinishHandle>();
    auto onEngineStopped = handleEngineStopped(self, take.stream, audio, handle, playSounds);
    auto stopped = co_await audio->stopCapture(std::move(onEngineStopped), take.cancel);
    if (!self)
        co_return;  // the slot guard releases the slot
    if (self->drainingAudio_ == audio)
        self->drainingAudio_.reset();
    if (stopped) {
        std::optional<SharedResult<StreamOutcome>> streamFinish;
        {
            std::lock_guard guard(handle->lock);
            streamFinish = handle->task;
        }
        qCInfo(lcApp).noquote() << QStringLiteral(
                                       "[orchestrator] audio.stop returned, hold=%1s mode=%2")
                                       .arg(QString::number(take.heldSeconds, 'f', 2),
                                            isLocal ? QStringLiteral("local")
                                                    : QStringLiteral("cloud"));
        if (!take.cancel.isCancelled()) {
            auto& context = self->d_.context;
            auto prompt = co_await context.contextPrompt(intended.bundle, intended.name);
            if (!self)
                co_return;
            self->handOff(std::move(take), stopped.value(), std::move(prompt), intended,
                          std::move(streamFinish));
            co_return;
        }
        qCInfo(lcApp).noquote()
            << "[orchestrator] capture cancelled (tail-drain interrupted by new "
               "fn-press) — sealing for recovery";
        co_await self->sealAbortedCapture(
            stopped.value(), isLocal ? TranscriptionMode::local : TranscriptionMode::cloud,
            intended, take.heldSeconds);
        if (!self)
            co_return;
    } else {
        self->reportCaptureFailure(stopped.error(), take.captureID, take.shortHoldKept);
    }
    self->releaseUndelivered(take);
}

// The exits without a hand-off: the take gives up its slot, its planner and its stream.
void DictationOrchestrator::releaseUndelivered(ReleasedTake& take) {
    endCapture(take.captureID);
    if (take.planner)
        take.planner->cancel();
    take.slot.release();
    releasedStreams_.erase(take.captureID);
    if (take.stream)
        abandonStream(take.stream, take.audio);
    d_.shell.hideRecordingPillForTake(take.pillToken);
}

DictationOrchestrator::IntendedApp DictationOrchestrator::intendedApplication() const {
    const auto front = d_.frontmostApplication ? d_.frontmostApplication() : std::nullopt;
    return front ? intendedOf(*front) : IntendedApp{};
}

DictationOrchestrator::IntendedApp DictationOrchestrator::intendedOf(
    const RunningApplication& application) {
    auto nonEmpty = [](const QString& text) {
        return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    };
    return {nonEmpty(application.localizedName), nonEmpty(application.bundleIdentifier)};
}

void DictationOrchestrator::endCapture(CaptureID captureID) {
    if (!inFlightCaptures_.erase(captureID))
        return;  // ended already
    if (phase_ != Phase::recording)
        setPhase(inFlightCaptures_.empty() ? Phase::idle : Phase::transcribing);
}

void DictationOrchestrator::reportCaptureFailure(const TakeCapture::AudioError& error,
                                                 CaptureID captureID, bool shortHoldKept) {
    if (error.kind == TakeCapture::AudioError::noSpeechDetected && shortHoldKept) {
        qCInfo(lcApp).noquote() << QStringLiteral(
                                       "[orchestrator] kept short hold %1 held no speech — dropped")
                                       .arg(captureID);
        return;
    }
    const QString message = error.message();
    if (captureID == currentCaptureID_)
        d_.shell.showError(message, std::nullopt, true);
    else
        reportEarlierCaptureFailure(message, captureID, false);
}

void DictationOrchestrator::reportEarlierCaptureFailure(const QString& message, CaptureID captureID,
                                                        bool savedToRecovery) {
    qCCritical(lcApp).noquote()
        << QStringLiteral("[orchestrator] earlier capture %1 failed after a newer release: %2")
               .arg(captureID)
               .arg(message);
    presentPillUnlessBusy(TakeMessages::earlierTake(message), std::nullopt, false, savedToRecovery);
}

void DictationOrchestrator::presentPillUnlessBusy(const QString& message,
                                                  const std::optional<QString>& pillText,
                                                  bool autoClear, bool countNudge) {
    if (phase_ == Phase::idle) {
        d_.shell.showError(message, pillText, autoClear);
        return;
    }
    d_.shell.setStatusLine(message);
    qCCritical(lcApp).noquote() << QStringLiteral("[detached] suppressed pill (phase=%1): %2")
                                       .arg(phaseName(phase_), message);
    if (countNudge)
        ++pendingRecoveryNudgeCount_;
    d_.shell.refreshStatusMenu();
    if (autoClear)
        clearStatusIfUnchanged(message, std::chrono::seconds(4));
}

QCoro::Task<bool> DictationOrchestrator::sealAbortedCapture(QString url,
                                                            TranscriptionMode originMode,
                                                            IntendedApp intended,
                                                            double heldSeconds) {
    const QString outcome = abortedTakeOutcomeLabel();
    const auto seconds = static_cast<qint64>(std::round(heldSeconds));
    QPointer<DictationOrchestrator> self(this);
    auto& store = d_.audioRecovery;
    const bool copied =
        co_await store.add(url, originMode, seconds, intended.name, intended.bundle, outcome);
    if (!self)
        co_return copied;
    if (copied) {
        settleCaptureFiles(url);
        ++pendingRecoveryNudgeCount_;
        d_.shell.refreshStatusMenu();
        qCInfo(lcApp).noquote() << "[orchestrator] sealed aborted capture for recovery — " +
                                       outcome;
    } else {
        store.takeCopyFailure(url);
        qCCritical(lcApp).noquote()
            << "[orchestrator] recovery copy FAILED — keeping the temp audio at " +
                   QFileInfo(url).fileName() + " rather than deleting the only copy";
        qCCritical(lcApp).noquote()
            << "[orchestrator] could NOT seal aborted capture (copy failed) — " + outcome;
    }
    co_return copied;
}

void DictationOrchestrator::handOff(ReleasedTake take, QString url, std::optional<QString> prompt,
                                    IntendedApp intended,
                                    std::optional<SharedResult<StreamOutcome>> streamFinish) {
    qCInfo(lcApp).noquote()
        << QStringLiteral("[orchestrator] inject slot %1 — handing off to detached completion")
               .arg(take.slot.number());
    ++activeDeliveries_;
    endCapture(take.captureID);
    TakeRecord record{std::move(take.slot),
                      std::move(url),
                      std::move(prompt),
                      take.audio->peakLevel(),
                      take.audio->levelSummary(),
                      take.heldSeconds,
                      std::move(intended.name),
                      std::move(intended.bundle),
                      std::move(take.target),
                      std::move(take.partials),
                      take.releaseTime,
                      take.pillToken,
                      take.pressMode,
                      take.stream,
                      std::move(streamFinish),
                      take.planner,
                      QPointer<TakeOwner>(this)};
    runDetachedCompletion(QPointer<DictationOrchestrator>(this), std::move(record));
    releasedStreams_.erase(take.captureID);
}

QCoro::Task<> DictationOrchestrator::runDetachedCompletion(QPointer<DictationOrchestrator> self,
                                                           TakeRecord record) {
    if (self)
        co_await self->d_.completion.completeTake(record);
    const bool onlyCopy = self && self->d_.audioRecovery.takeCopyFailure(record.captureFile);
    if (!onlyCopy) {
        const QString path = record.captureFile;
        auto settle = [path] { settleCaptureFiles(path); };
        co_await runOnWorker(std::move(settle));
    }
    record.slot.release();
    if (self)
        self->endDelivery();
}

void DictationOrchestrator::endDelivery() {
    activeDeliveries_ = std::max(activeDeliveries_ - 1, 0);
    if (activeDeliveries_ > 0 || phase_ != Phase::idle)
        return;
    d_.shell.flushDeferredTelemetry();
    d_.shell.resumePostponedInstall();
}
