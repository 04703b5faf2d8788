#include "Windows/Settings/PrivacyPresenter.h"

namespace {

QString auditExplanation(SettingsTypes::AuditLogRetention retention, bool cloudService) {
    using R = SettingsTypes::AuditLogRetention;
    switch (retention) {
        case R::days7:
            return QStringLiteral(
                "Entries older than 7 days roll off automatically. Storage stays tiny; older "
                "calls stop being available for retrospective audit.");
        case R::days30:
            return cloudService ? QStringLiteral(
                                      "A month of history. Long enough to retrace any recent "
                                      "dictation back to the cloud call that produced it.")
                                : QStringLiteral(
                                      "A month of history. Long enough to retrace any recent "
                                      "dictation and how it was transcribed.");
        case R::days90:
            return QStringLiteral(
                       "A quarter of history. Useful if you ever need to verify %1 across an "
                       "extended span.")
                .arg(cloudService ? QStringLiteral("cloud activity")
                                  : QStringLiteral("what Voxmire did"));
        case R::forever:
            return QStringLiteral(
                "Nothing rolls off by age. Entries cap at 5,000 — about a year of typical use — "
                "then the oldest fall off.");
        case R::off:
            return QStringLiteral(
                       "Voxmire stops recording %1 and clears the existing log. You can turn "
                       "this back on at any time, but past entries are gone.")
                .arg(cloudService ? QStringLiteral("cloud calls") : QStringLiteral("dictations"));
    }
    return {};
}

QString modeExplanationFor(bool cloudService) {
    const QString kept = QStringLiteral(
        " Audio from a take that fails can be kept on this computer for up to 7 days so you can "
        "retry it; see Stored on this computer below.");
    if (!cloudService)
        return QStringLiteral(
                   "Where your audio goes. Voxmire transcribes on this computer and sends your "
                   "audio nowhere.") +
               kept;
    return QStringLiteral(
               "Where your audio goes. On-device mode transcribes on this computer and sends no "
               "audio for transcription; account and update checks still use the network when "
               "one is available. Cloud sends audio to OpenAI's %1 (or %2 when a dictation "
               "carries vocabulary hints or while Transcribe while you speak is on) over an "
               "encrypted call, and Voxmire's servers keep no copy.")
               .arg(QStringLiteral("gpt-4o-mini-transcribe"), QStringLiteral("gpt-4o-transcribe")) +
           kept;
}

QString auditLogExplanationFor(bool cloudService) {
    const QString tail = QStringLiteral(
        " It is not a complete record: some failed takes and some requests are not listed. "
        "Stays on this computer. Never uploaded.");
    if (!cloudService)
        return QStringLiteral(
                   "While the log is on, it records dictations and how each was transcribed, so "
                   "you can check one and copy back one that ended up somewhere unexpected.") +
               tail;
    return QStringLiteral(
               "While the log is on, it records dictations with the route each took, Cloud or "
               "On this computer, so you can check how one was transcribed and copy back one "
               "that ended up somewhere unexpected. It also shows many of the app's other "
               "network calls, such as update checks.") +
           tail;
}

QString recoveryExplanation(SettingsTypes::RecoveryRetention retention) {
    using R = SettingsTypes::RecoveryRetention;
    switch (retention) {
        case R::off:
            return QStringLiteral(
                "Only the most recent lost dictation is held, in memory, and only until your next "
                "successful dictation or until you quit Voxmire. Nothing is written to disk.");
        case R::oneHour:
            return QStringLiteral(
                "Lost dictations from the last hour are recoverable from the menu, stored locally "
                "on this computer. Older ones clear automatically. Never leaves your computer.");
        case R::oneDay:
            return QStringLiteral(
                "A day of recoverable lost dictations, stored locally on this computer, clearing "
                "automatically by age. Never leaves your computer.");
    }
    return {};
}

}  // namespace

PrivacyPresenter PrivacyPresenter::present(const Inputs& in) {
    PrivacyPresenter out;
    out.subtitle = in.cloudService
                       ? QStringLiteral("Voxmire's servers never keep your audio. Verify it.")
                       : QStringLiteral("Your audio never leaves this computer. Verify it.");
    out.modeExplanation = modeExplanationFor(in.cloudService);
    out.auditLogExplanation = auditLogExplanationFor(in.cloudService);
    out.modeCards = ModeCards::transcriptionStates(in.mode, in.canRunOnDevice, in.cloudService);
    out.modeNotice = ModeCards::processorNote(in.canRunOnDevice, in.cpuBrand);
    if (out.modeNotice.isEmpty() && in.mode == TranscriptionMode::local && !in.modelInstalled) {
        out.modeNotice =
            QStringLiteral(
                "On-device model isn't installed yet — dictation will "
                "be blocked until it's downloaded") +
            (in.cloudService ? QStringLiteral(" or you switch back to Cloud") : QString()) +
            QStringLiteral(". The Model tab has the download.");
        out.modeNoticeIsWarning = true;
    }
    // Context travels only with audio sent to the cloud.
    out.contextVisible = in.cloudService;
    out.contextEnabled = in.vocabularyBiasing;
    out.contextFollowsDictionaryNote = !in.vocabularyBiasing;
    out.auditLogRetentionExplanation = auditExplanation(in.auditLogRetention, in.cloudService);
    out.recoveryRetentionExplanation = recoveryExplanation(in.recoveryRetention);
    for (Kind kind : LocalDataInventory::rowKinds())
        out.rows.push_back(LocalDataInventoryRow::make(kind, in.counts.value(kind),
                                                       in.sizes.value(kind), in.cloudService));
    out.diagnosticsVisible = in.telemetryConfigured;
    out.diagnosticsOn = !in.analyticsOptedOut;
    return out;
}

QStringList PrivacyPresenter::auditLogRetentionTitles() {
    return {QStringLiteral("Last 7 days"), QStringLiteral("Last 30 days"),
            QStringLiteral("Last 90 days"), QStringLiteral("Keep everything"),
            QStringLiteral("Off")};
}

QStringList PrivacyPresenter::recoveryRetentionTitles() {
    return {QStringLiteral("Last one only"), QStringLiteral("Last hour"),
            QStringLiteral("Last 24 hours")};
}

QString PrivacyPresenter::auditLogOffWarning(bool cloudService) {
    return QStringLiteral(
               "The existing entries will be cleared and Voxmire will stop recording new %1. You "
               "can turn the log back on at any time, but past entries are gone.")
        .arg(cloudService ? QStringLiteral("cloud calls") : QStringLiteral("entries"));
}

QString PrivacyPresenter::eraseAllNote(bool cloudService) {
    return QStringLiteral(
               "Erasing removes your dictation history, saved audio, and recovered text. It "
               "does not ") +
           (cloudService ? QStringLiteral("sign you out or change your settings.")
                         : QStringLiteral("change your settings."));
}

QString PrivacyPresenter::eraseAllWarning(bool cloudService) {
    return QStringLiteral(
               "This deletes your dictation history and audit log, any saved audio from failed "
               "takes or recent dictations, and any recovered text that hasn't been pasted yet. "
               "It can't be undone.\n\n") +
           (cloudService ? QStringLiteral("You stay signed in, your settings and personal "
                                          "dictionary are kept")
                         : QStringLiteral("Your settings and personal dictionary are kept")) +
           QStringLiteral(", and the on-device model stays installed.");
}

bool PrivacyPresenter::retentionChoiceNeedsConfirmation(AuditLogRetention current,
                                                        AuditLogRetention chosen) {
    return chosen == AuditLogRetention::off && current != AuditLogRetention::off;
}
