#include "Orchestrator/TakeDelivery.h"

#include "Orchestrator/DictationAudit.h"
#include "Orchestrator/ShellPresenter.h"
#include "Orchestrator/TakeFailure.h"
#include "Orchestrator/TakeMessages.h"
#include "Orchestrator/TakeRecord.h"
#include "Platform/Log.h"
#include "Settings/SettingsStore.h"
#include "Storage/KeptTakeAudio.h"
#include "Storage/RecoveryStore.h"
#include "Storage/TranscriptWAL.h"
#include "Support/Clock.h"
#include "Support/Text.h"
#include "Support/Words.h"

namespace {

// Pieces between single spaces, as the latency logs count words.
qsizetype spaceWords(const QString& text) {
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
}

qint64 msSince(const QDateTime& since, const QDateTime& now) {
    return since.msecsTo(now);
}

}  // namespace

TakeDelivery::TakeDelivery(Dependencies dependencies) : d_(std::move(dependencies)) {}

bool TakeDelivery::focusMoved(const std::optional<QString>& releaseBundle,
                              const std::optional<QString>& nowBundle) {
    return releaseBundle && nowBundle && *releaseBundle != *nowBundle;
}

QString TakeDelivery::withJoiningSpace(const QString& text, bool autoPrependSpace,
                                       const std::optional<QDateTime>& lastInjectionAt,
                                       const QDateTime& now, bool continuesLast) {
    if (!autoPrependSpace || !continuesLast || !lastInjectionAt || text.isEmpty() ||
        text.front().isSpace())
        return text;
    // A clock set back makes the interval negative; that still counts as recent.
    if (lastInjectionAt->msecsTo(now) >= static_cast<qint64>(kJoinSpaceSeconds * 1000))
        return text;
    return QLatin1Char(' ') + text;
}

std::optional<QString> TakeDelivery::frontmostBundle() const {
    const auto front = d_.frontmostApplication ? d_.frontmostApplication() : std::nullopt;
    if (!front || front->bundleIdentifier.isEmpty())
        return std::nullopt;
    return front->bundleIdentifier;
}

bool TakeDelivery::mustDivert(const TakeRecord& take, const TakeProgress& progress,
                              const std::optional<QString>& nowBundle) const {
    if (!focusMoved(take.intendedBundle, nowBundle))
        return false;
    // After a review the focus may still rest on our own review window.
    return !(progress.reviewed && nowBundle == d_.ownAppId);
}

TakeDelivery::Injector TakeDelivery::injectingWith(TextInjector& injector) {
    return [&injector](QString text, InsertionTarget target) {
        return injector.inject(std::move(text), std::move(target));
    };
}

TakeDelivery::TextTaken TakeDelivery::takenFrom(TextInjector& injector) {
    return [&injector] { return injector.whenTaken(); };
}

TakeDelivery::FrontmostLookup TakeDelivery::frontmostOf(Workspace& workspace) {
    return [&workspace] { return workspace.frontmostApplication(); };
}

QCoro::Task<> TakeDelivery::deliver(TakeRecord& take, TakeProgress progress) {
    const quint64 slot = take.slot.number();
    qCInfo(lcApp).noquote()
        << QStringLiteral("[orchestrator] inject slot %1 awaiting turn").arg(slot);
    co_await take.slot.awaitTurn();
    if (!take.owner)
        co_return;
    const QString text =
        progress.cleanedText.value_or(progress.structuredText.value_or(progress.transcript));
    if (const auto nowBundle = frontmostBundle(); mustDivert(take, progress, nowBundle)) {
        co_await entryOnDisk(progress);
        if (!take.owner)
            co_return;
        divert(take, progress, text, nowBundle);
        co_return;
    }
    const InsertionPlace place = co_await InsertionTarget::placeOf(take.target);
    if (!take.owner)
        co_return;
    const QString typed =
        withJoiningSpace(text, d_.settings.autoPrependSpace(), take.owner->lastInjectionAt,
                         d_.clock.now(), take.owner->continuesLastInsertion(place));
    qCInfo(lcApp).noquote() << QStringLiteral("[orchestrator] inject start (slot %1), %2 chars")
                                   .arg(slot)
                                   .arg(typed.size());
    const auto injectStart = d_.clock.monotonicNow();
    InsertionTarget target = take.target;
    target.writeAfter = progress.walWritten;
    const auto injected = co_await d_.inject(typed, std::move(target));
    co_await entryOnDisk(progress);
    if (!take.owner)
        co_return;
    if (!injected && injected.error().kind == TextInjector::InjectError::Kind::focusMoved) {
        divert(take, progress, text, frontmostBundle());
        co_return;
    }
    if (!injected && injected.error().kind == TextInjector::InjectError::Kind::ownWindow) {
        keepFromOwnWindow(take, progress, text);
        co_return;
    }
    if (!injected) {
        d_.failure.injectFailed(take, injected.error(), text, progress);
        co_return;
    }
    const auto injectMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(d_.clock.monotonicNow() - injectStart)
            .count();
    if (d_.textTaken) {
        co_await d_.textTaken();
        if (!take.owner)
            co_return;
    }
    Insertion insertion{place, typed};
    co_await bookkeeping(take, std::move(progress), std::move(insertion), injectMs);
}

QCoro::Task<> TakeDelivery::entryOnDisk(TakeProgress& progress) {
    if (!progress.walWritten)
        co_return;
    const bool written = co_await progress.walWritten->value();
    progress.walWritten.reset();
    if (!written)
        progress.walID.reset();
}

void TakeDelivery::divert(const TakeRecord& take, const TakeProgress& progress, const QString& text,
                          const std::optional<QString>& nowBundle) {
    qCInfo(lcApp).noquote() << QStringLiteral(
                                   "[orchestrator] focus-steal: release=%1 now=%2 — diverting %3ch "
                                   "to recovery (slot %4)")
                                   .arg(take.intendedBundle.value_or(QStringLiteral("?")),
                                        nowBundle.value_or(QStringLiteral("?")),
                                        QString::number(text.size()),
                                        QString::number(take.slot.number()));
    keep(take, progress, text, RecoveryStore::Reason::focusChanged, TakeMessages::focusMoved());
}

void TakeDelivery::keepFromOwnWindow(const TakeRecord& take, const TakeProgress& progress,
                                     const QString& text) {
    qCInfo(lcApp).noquote()
        << QStringLiteral(
               "[orchestrator] a Voxmire window had the focus — keeping %1ch in recovery (slot %2)")
               .arg(QString::number(text.size()), QString::number(take.slot.number()));
    keep(take, progress, text, RecoveryStore::Reason::injectFailed,
         TakeMessages::ownWindowFocused());
}

void TakeDelivery::keep(const TakeRecord& take, const TakeProgress& progress, const QString& text,
                        RecoveryStore::Reason reason, const QString& lead) {
    const auto entry = d_.recovery.record(text, take.intendedAppName, take.intendedBundle, reason,
                                          progress.walID, take.releaseTime);
    if (entry)
        d_.failure.showKeptText(*take.owner, lead, text, TakeMessages::keptForRecovery(lead),
                                TakeMessages::keptForRecoveryPill(), entry);
    else
        take.owner->presentPillUnlessBusy(TakeMessages::notKept(lead, text),
                                          TakeMessages::notKeptPill(lead), false, false);
    d_.failure.end(take, progress);
}

QCoro::Task<> TakeDelivery::bookkeeping(TakeRecord& take, TakeProgress progress,
                                        Insertion insertion, qint64 injectMs) {
    const QString& typed = insertion.typed;
    const quint64 slot = take.slot.number();
    d_.wal.commit(progress.walID);
    progress.walID.reset();
    if (d_.settings.keepTakeAudio())
        co_await archiveTakeAudio(take.captureFile, take.releaseTime, d_.takeAudioFolder);
    if (!take.owner)
        co_return;
    TakeOwner& owner = *take.owner;
    d_.shell.startNameLearning(typed);
    qCInfo(lcApp).noquote() << QStringLiteral("[orchestrator] inject complete (slot %1), took %2ms")
                                   .arg(slot)
                                   .arg(injectMs);
    owner.lastInjectionAt = d_.clock.now();
    owner.lastInsertionPlace = insertion.place;
    owner.lastTyped = typed;
    if (progress.fellBack && d_.settings.showPill() && owner.isIdle())
        d_.shell.showErrorPill(TakeMessages::cloudFellBackPill(), kFallbackPillSeconds);
    d_.shell.sendTelemetry(
        TelemetryService::Event::dictationCompleted,
        {{QStringLiteral("mode"), TelemetryService::Property::string(rawValue(progress.mode))},
         {QStringLiteral("duration_ms"),
          TelemetryService::Property::integer(msSince(take.releaseTime, d_.clock.now()))},
         {QStringLiteral("transcript_chars"),
          TelemetryService::Property::integer(Text::graphemeCount(typed))},
         {QStringLiteral("local_mode"),
          TelemetryService::Property::boolean(progress.onDeviceResult)}},
        false);
    const qint64 endToEndMs = msSince(take.releaseTime, d_.clock.now());
    const QString breakdown = perceivedBreakdown(take, progress, endToEndMs, injectMs);
    qCInfo(lcApp).noquote() << QStringLiteral("[perceived] end-to-end %1ms (%2) slot %3")
                                   .arg(QString::number(endToEndMs), breakdown,
                                        QString::number(slot));
    const auto held = static_cast<qint64>(take.heldSeconds);
    if (!take.partials.draft.isEmpty())
        qCInfo(lcApp).noquote()
            << QStringLiteral(
                   "[ondevice] agreement %1% · on-device %2w vs cloud %3w · hold %4s · stt %5ms "
                   "slot %6")
                   .arg(static_cast<qint64>(wordAgreement(take.partials.draft, typed) * 100))
                   .arg(spaceWords(take.partials.draft))
                   .arg(spaceWords(typed))
                   .arg(held)
                   .arg(progress.acquisitionMs)
                   .arg(slot);
    else
        qCInfo(lcApp).noquote() << QStringLiteral(
                                       "[ondevice] no on-device draft for slot %1 · hold %2s")
                                       .arg(slot)
                                       .arg(held);
    recordDictation(d_.auditLog, 200, endToEndMs, take.heldSeconds, breakdown);
    d_.recovery.dropLastOnlyEntry();
    owner.lastTranscript = progress.transcript;
    d_.shell.refreshStatusMenu();
    d_.shell.recordUsage(take.heldSeconds);
    d_.shell.refreshStatusMenu();
    d_.shell.hideRecordingPillForTake(take.pillToken);
}

QString TakeDelivery::perceivedBreakdown(const TakeRecord& take, const TakeProgress& progress,
                                         qint64 endToEndMs, qint64 injectMs) const {
    const qint64 other =
        std::max<qint64>(endToEndMs - progress.acquisitionMs - progress.cleanupMs - injectMs, 0);
    QString label;
    if (progress.cleanupMs < 1)
        label = progress.structuredText ? QStringLiteral("verbatim+paragraphs")
                                        : QStringLiteral("verbatim");
    else
        label = outputModeTitle(progress.mode).toLower();
    return QStringLiteral(
               "stt %1ms · cleanup %2ms · inject %3ms · other %4ms · %5 · %6 · %7 · app %8")
        .arg(progress.acquisitionMs)
        .arg(progress.cleanupMs)
        .arg(injectMs)
        .arg(other)
        .arg(label, LevelTally::summaryText(take.levelSummary), take.partials.summary(),
             take.intendedBundle.value_or(QStringLiteral("unknown")));
}
