#include "Orchestrator/DictationCompletion.h"

#include "Orchestrator/ShellPresenter.h"
#include "Orchestrator/TakeMessages.h"
#include "Orchestrator/TakeRecord.h"
#include "Platform/Log.h"
#include "Platform/Speech/SpellChecker.h"
#include "Processing/ParagraphPlanner.h"
#include "Settings/SettingsStore.h"
#include "Support/AppIdentity.h"

DictationCompletion::DictationCompletion(Dependencies dependencies)
    : d_(std::move(dependencies)),
      acquisition_(d_.transcriber, d_.settings, d_.clock),
      guardChain_({d_.vocabulary, d_.snippets, d_.wal, d_.auditLog, d_.spellChecker, d_.settings,
                   d_.clock}),
      cleanup_({d_.cleanupClient, d_.review, d_.settings, d_.defaults, d_.shell, d_.clock}),
      secureInputAlert_(d_.shell, d_.defaults),
      failure_({d_.shell, d_.recovery, d_.audioRecovery, d_.wal, secureInputAlert_, d_.clock,
                d_.audioDuration}),
      delivery_({d_.shell, d_.settings, d_.wal, d_.recovery, d_.auditLog, failure_, d_.clock,
                 d_.inject, d_.frontmostApplication, d_.takeAudioFolder, appId(), d_.textTaken}) {}

TextAcquisition::Take DictationCompletion::acquisitionTake(const TakeRecord& take) {
    return {take.captureFile, take.prompt, take.slot.number(),
            take.pressMode,   take.stream, take.streamFinish};
}

TranscriptGuardChain::Take DictationCompletion::guardTake(const TakeRecord& take) {
    return {take.prompt,          take.partials.draft, take.peak,
            take.levelSummary,    take.heldSeconds,    take.releaseTime,
            take.intendedAppName, take.intendedBundle, take.slot.number(),
            take.captureFile};
}

QCoro::Task<> DictationCompletion::completeTake(TakeRecord& take) {
    if (!take.owner)
        co_return;
    auto acquired = co_await acquisition_.acquire(acquisitionTake(take));
    if (!take.owner)
        co_return;
    TakeProgress progress;
    if (!acquired) {
        const auto local = SettingsTypes::TranscriptionMode::local;
        progress.localRequest = take.pressMode == local || d_.settings.transcriptionMode() == local;
        co_await failure_.transcriptionFailed(take, acquired.error(), std::move(progress));
        co_return;
    }
    const TextAcquisition::Text& text = acquired.value();
    progress.localRequest = text.localRequest;
    progress.onDeviceResult = text.onDeviceResult;
    progress.fellBack = text.fellBack;
    progress.acquisitionMs = text.acquisitionMs;
    // The guards ask the spell checker; a take right after the launch waits here, not on the
    // main thread, for the dictionary to finish loading.
    co_await d_.spellChecker.whenLoaded();
    if (!take.owner)
        co_return;
    const auto guarded = guardChain_.run(text, guardTake(take));
    if (guarded.lastTranscript)
        take.owner->lastTranscript = guarded.lastTranscript;
    progress.droppedReason = guarded.droppedReason;
    if (guarded.wal) {
        progress.walID = guarded.wal->id;
        progress.walWritten = guarded.wal->written;
    }
    progress.transcript = guarded.text;
    if (co_await endedWithoutText(take, guarded, progress))
        co_return;
    progress = co_await transform(take, std::move(progress));
    if (!take.owner)
        co_return;
    co_await delivery_.deliver(take, std::move(progress));
}

QCoro::Task<bool> DictationCompletion::endedWithoutText(
    const TakeRecord& take, const TranscriptGuardChain::Guarded& guarded, TakeProgress progress) {
    using Verdict = TranscriptGuardChain::Verdict;
    switch (guarded.verdict) {
        case Verdict::deliver:
            co_return false;
        case Verdict::phantom:
            d_.shell.hideRecordingPillForTake(take.pillToken);
            break;
        case Verdict::noTextOnDevice:
            take.owner->presentPillUnlessBusy(TakeMessages::noSpeech(), std::nullopt, true, false);
            d_.shell.hideRecordingPillForTake(take.pillToken);
            break;
        case Verdict::noTextCloud:
            co_await failure_.noText(take, std::move(progress));
            break;
    }
    co_return true;
}

QCoro::Task<TakeProgress> DictationCompletion::transform(TakeRecord& take, TakeProgress progress) {
    const auto front = d_.frontmostApplication ? d_.frontmostApplication() : std::nullopt;
    std::optional<QString> bundle;
    if (front && !front->bundleIdentifier.isEmpty())
        bundle = front->bundleIdentifier;
    // Whether the router actually used the device does not enter the mode.
    const bool onDevice = TranscriptionRouter::eitherIsLocal(
        progress.localRequest ? SettingsTypes::TranscriptionMode::local
                              : SettingsTypes::TranscriptionMode::cloud,
        d_.settings.transcriptionMode());
    progress.mode = effectiveOutputMode(d_.settings, bundle, onDevice);
    if (progress.mode != OutputMode::verbatim)
        co_return co_await cleanUp(take, std::move(progress), std::move(bundle));
    if (ParagraphStage::qualifies(progress.transcript, progress.mode, progress.localRequest,
                                  d_.settings.paragraphsEnabled())) {
        progress.structuredText = co_await paragraphs_.structureParagraphs(
            progress.transcript, take.planner, take.stream, take.slot.number());
    } else if (take.planner) {
        take.planner->cancel();
    }
    co_return progress;
}

QCoro::Task<TakeProgress> DictationCompletion::cleanUp(TakeRecord& take, TakeProgress progress,
                                                       std::optional<QString> bundle) {
    const QString mode = rawValue(progress.mode);
    const auto chars = progress.transcript.size();
    qCInfo(lcApp).noquote() << QStringLiteral("[cleanup] mode=%1 bundleID=%2 chars_in=%3")
                                   .arg(mode, bundle.value_or(QStringLiteral("?")),
                                        QString::number(chars));
    d_.shell.sendTelemetry(
        TelemetryService::Event::cleanupInvoked,
        {{QStringLiteral("mode"), TelemetryService::Property::string(mode)},
         {QStringLiteral("char_count"), TelemetryService::Property::integer(chars)}},
        false);
    const QDateTime cleanupStart = d_.clock.now();
    const double soft = CleanupStage::cleanupSoftTimeout(d_.defaults);
    const auto outcome = co_await cleanup_.run(progress.transcript, progress.mode,
                                               std::move(bundle), cleanupStart, soft, take.planner);
    progress.cleanedText = outcome.cleanedText;
    progress.reviewed = outcome.reviewed;
    progress.cleanupMs = outcome.cleanupMs;
    co_return progress;
}
