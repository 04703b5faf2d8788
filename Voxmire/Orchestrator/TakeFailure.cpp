#include "Orchestrator/TakeFailure.h"

#include "Orchestrator/SecureInputAlert.h"
#include "Orchestrator/ShellPresenter.h"
#include "Orchestrator/TakeMessages.h"
#include "Orchestrator/TakeOwner.h"
#include "Orchestrator/TakeRecord.h"
#include "Platform/Log.h"
#include "Storage/AudioRecoveryStore.h"
#include "Storage/RecoveryStore.h"
#include "Storage/TranscriptWAL.h"

namespace {

// The take was to be read on this computer, and the speech model is not installed.
bool modelMissing(const RouteFailure& failure) {
    if (const auto* route = std::get_if<RouteError>(&failure))
        return route->kind == RouteError::Kind::localUnavailableNoFallback;
    if (const auto* local = std::get_if<LocalTranscribeError>(&failure))
        return local->kind == LocalTranscribeError::Kind::modelNotInstalled;
    return false;
}

}  // namespace

TakeFailure::TakeFailure(Dependencies dependencies) : d_(std::move(dependencies)) {}

QCoro::Task<bool> TakeFailure::saveAudio(const TakeRecord& take, const TakeProgress& progress,
                                         QString outcome) {
    const auto seconds = co_await d_.audioDuration(take.captureFile);
    const auto origin = progress.localRequest ? SettingsTypes::TranscriptionMode::local
                                              : SettingsTypes::TranscriptionMode::cloud;
    co_return co_await d_.audioRecovery.add(take.captureFile, origin, seconds, take.intendedAppName,
                                            take.intendedBundle, std::move(outcome),
                                            take.releaseTime);
}

QCoro::Task<> TakeFailure::noText(const TakeRecord& take, TakeProgress progress) {
    const auto& reason = progress.droppedReason;
    const QString head = reason ? TakeMessages::droppedByGuard() : TakeMessages::noSpeech();
    AudioEnding ending;
    ending.outcome =
        reason ? TakeMessages::answerGuardOutcome(*reason) : TakeMessages::noSpeechOutcome();
    ending.savedMessage = head + TakeMessages::retryFromMenu();
    ending.savedPill = head + TakeMessages::retryFromMenuPill();
    ending.message = TakeMessages::noSpeech();
    ending.nudgeWhenSaved = true;
    co_await endWithAudio(take, std::move(progress), std::move(ending));
}

TakeFailure::AudioEnding TakeFailure::transcriptionEnding(const RouteFailure& failure) {
    AudioEnding ending;
    const auto* transcribe = std::get_if<TranscribeError>(&failure);
    const QString description = describe(failure);
    if (transcribe && transcribe->kind == TranscribeError::Kind::transport) {
        ending.outcome = TakeMessages::networkOutcome(description);
        ending.savedMessage = ending.outcome + TakeMessages::retryFromMenu();
        ending.savedPill = TakeMessages::networkDroppedSavedPill();
        ending.message = ending.outcome;
        ending.pill = TakeMessages::networkDroppedPill();
        ending.nudgeWhenSaved = true;
        ending.refreshWhenNotSaved = true;
    } else if (modelMissing(failure)) {
        ending.outcome = TakeMessages::transcriptionFailedOutcome(description);
        ending.message = TakeMessages::modelMissing();
        ending.savedMessage = TakeMessages::modelMissingSaved();
        ending.pill = TakeMessages::modelMissingPill();
        ending.savedPill = *ending.pill;
    } else if (transcribe && transcribe->kind != TranscribeError::Kind::cancelled) {
        ending.outcome = failedTranscriptionOutcomeLabel(*transcribe);
        ending.message = TakeMessages::transcribeFailed(*transcribe);
        ending.savedMessage = ending.message + TakeMessages::retryFromMenu();
        ending.savedPill = TakeMessages::transcribeFailedSavedPill();
        ending.nudgeWhenSaved = true;
    } else {
        ending.outcome = TakeMessages::transcriptionFailedOutcome(description);
        ending.savedMessage = description + TakeMessages::retryFromMenu();
        ending.savedPill = TakeMessages::transcriptionFailedSavedPill();
        ending.message = description;
    }
    return ending;
}

QCoro::Task<> TakeFailure::transcriptionFailed(const TakeRecord& take, RouteFailure failure,
                                               TakeProgress progress) {
    const auto* transcribe = std::get_if<TranscribeError>(&failure);
    if (transcribe && transcribe->kind == TranscribeError::Kind::notSignedIn)
        co_await signedOut(take, std::move(progress));
    else
        co_await endWithAudio(take, std::move(progress), transcriptionEnding(failure));
}

QCoro::Task<> TakeFailure::endWithAudio(const TakeRecord& take, TakeProgress progress,
                                        AudioEnding ending) {
    const bool saved = co_await saveAudio(take, progress, ending.outcome);
    if (!take.owner)
        co_return;
    if (saved)
        take.owner->presentPillUnlessBusy(ending.savedMessage, ending.savedPill, true,
                                          ending.nudgeWhenSaved);
    else
        take.owner->presentPillUnlessBusy(ending.message, ending.pill, true, false);
    if (saved || ending.refreshWhenNotSaved)
        d_.shell.refreshStatusMenu();  // the menu lists the saved audio
    end(take, progress);
}

QCoro::Task<> TakeFailure::signedOut(const TakeRecord& take, TakeProgress progress) {
    const bool saved = co_await saveAudio(take, progress, TakeMessages::signedOutOutcome());
    if (!take.owner)
        co_return;
    // Shown even while a newer take is busy: nothing else will work until the user signs in.
    d_.shell.showErrorPill(TakeMessages::signedOutPill(), kSignedOutPillSeconds);
    d_.shell.setStatusLine(TakeMessages::signedOutStatus(saved));
    d_.shell.refreshStatusMenu();
    d_.shell.showSignInWindow();
    end(take, progress);
}

void TakeFailure::injectFailed(const TakeRecord& take, const TextInjector::InjectError& error,
                               const QString& text, const TakeProgress& progress) {
    using Kind = TextInjector::InjectError::Kind;
    TakeOwner& owner = *take.owner;
    const QString status = TakeMessages::injectRefused(error);
    if (error.kind == Kind::empty) {
        owner.presentPillUnlessBusy(status + QLatin1Char('.'),
                                    TakeMessages::injectRefusedPill(error.kind), true, false);
    } else if (const auto entry = d_.recovery.record(
                   text, take.intendedAppName, take.intendedBundle,
                   RecoveryStore::Reason::injectFailed, progress.walID, take.releaseTime)) {
        showKeptText(owner, status, text, TakeMessages::refusedKeptForRecovery(status),
                     TakeMessages::injectRefusedKeptPill(error.kind), entry);
    } else {
        // A refusal for secure input waits for the user to act, so its line stays.
        owner.presentPillUnlessBusy(status + QLatin1Char('.'),
                                    TakeMessages::injectRefusedPill(error.kind),
                                    error.kind != Kind::secureInput, false);
    }
    if (error.kind == Kind::secureInput)
        d_.secureInputAlert.showIfNeeded(error.bundle);
    end(take, progress);
}

void TakeFailure::showKeptText(TakeOwner& owner, const QString& lead, const QString& text,
                               const QString& savedMessage, const QString& savedPill,
                               const std::optional<QUuid>& entry) {
    if (!d_.recovery.heldOnlyInMemory()) {
        showSavedToRecoveryPill(owner, savedMessage, savedPill, entry);
        return;
    }
    owner.lastTranscript = text;
    showSavedToRecoveryPill(owner, TakeMessages::keptOnlyInMemory(lead),
                            TakeMessages::keptOnlyInMemoryPill(), entry);
}

void TakeFailure::showSavedToRecoveryPill(TakeOwner& owner, const QString& message,
                                          const QString& pillText,
                                          const std::optional<QUuid>& entry) {
    d_.shell.setStatusLine(message);
    qCCritical(lcApp).noquote() << message;
    d_.shell.sendTelemetry(
        TelemetryService::Event::errorEncountered,
        {{QStringLiteral("category"), TelemetryService::Property::string(errorCategory(message))},
         {QStringLiteral("reason"), TelemetryService::Property::string(errorReasonCode(message))}},
        false);
    d_.shell.refreshStatusMenu();
    const quint64 generation = ++savedGeneration_;
    d_.clock.schedule(kSavedStatusDelay, &owner, [this, message, generation] {
        // A newer save, or any newer message, keeps its own time.
        if (generation != savedGeneration_ || d_.shell.statusLine() != message)
            return;
        d_.shell.setStatusLine({});
        d_.shell.refreshStatusMenu();
    });
    if (!owner.isIdle() || !entry)
        return;
    d_.shell.showRecoveryPill(pillText, *entry, kRecoveryPillSeconds);
}

void TakeFailure::end(const TakeRecord& take, const TakeProgress& progress) {
    d_.wal.commit(progress.walID);
    d_.shell.hideRecordingPillForTake(take.pillToken);
}
