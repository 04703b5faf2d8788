#include "Orchestrator/TakeMessages.h"

#include <QRegularExpression>
#include <initializer_list>

#include "Orchestrator/SecureInputAlert.h"

namespace {

struct Rule {
    std::initializer_list<const char*> fragments;
    const char* answer;
};

QString firstMatch(const QString& message, std::initializer_list<Rule> rules,
                   const char* otherwise) {
    const QString lower = message.toLower();
    for (const Rule& rule : rules)
        for (const char* fragment : rule.fragments)
            if (lower.contains(QLatin1String(fragment)))
                return QLatin1String(rule.answer);
    return QLatin1String(otherwise);
}

}  // namespace

QString errorCategory(const QString& message) {
    return firstMatch(message,
                      {
                          {{"sound server"}, "audio"},
                          {{"network", "offline", "http", "server"}, "network"},
                          {{"sign in", "signed in", "account", "auth"}, "auth"},
                          {{"transcribe", "transcription", "no speech"}, "transcribe"},
                          {{"cleanup", "polish", "editorial"}, "cleanup"},
                          {{"microphone", "mic ", "audio", "recording"}, "audio"},
                          {{"permission", "accessibility", "input monitoring"}, "permissions"},
                          {{"inject", "secure input", "secure keyboard", "paste"}, "inject"},
                      },
                      "other");
}

QString errorReasonCode(const QString& message) {
    static const QRegularExpression http(QStringLiteral("http (\\d{3})"));
    const QRegularExpressionMatch match = http.match(message.toLower());
    if (match.hasMatch())
        return QStringLiteral("http_") + match.captured(1);
    return firstMatch(message,
                      {
                          {{"sign in", "signed in"}, "auth_signed_out"},
                          {{"no speech"}, "no_speech"},
                          {{"audio too large"}, "audio_too_large"},
                          {{"couldn't parse response"}, "decode_failed"},
                          {{"couldn't read audio"}, "file_read_failed"},
                          {{"couldn't start recording"}, "record_start_failed"},
                          {{"hold limit", "maximum hold", "maximum take length"}, "hold_limit"},
                          {{"secure input", "secure keyboard"}, "secure_input"},
                          {{"refused"}, "app_refused"},
                          {{"sound server"}, "sound_server_unreachable"},
                          {{"microphone"}, "mic_permission"},
                          {{"accessibility"}, "accessibility_permission"},
                          {{"input monitoring"}, "input_monitoring_permission"},
                          {{"offline", "network"}, "network"},
                      },
                      "other");
}

QString transcribeErrorText(const TranscribeError& error) {
    using Kind = TranscribeError::Kind;
    switch (error.kind) {
        case Kind::audioTooLarge:
            return QStringLiteral("audio too large (%1KB)").arg(error.bytes / 1024);
        case Kind::httpError:
            return QStringLiteral("HTTP %1").arg(error.statusCode);
        case Kind::decodeFailed:
            return QStringLiteral("couldn't parse response");
        case Kind::fileReadFailed:
            return QStringLiteral("couldn't read audio");
        case Kind::notSignedIn:
            return QStringLiteral("sign in to use Voxmire");
        case Kind::transport:
        case Kind::cancelled:
            return error.description();
    }
    return {};
}

QString failedTranscriptionOutcomeLabel(const TranscribeError& error) {
    using Kind = TranscribeError::Kind;
    switch (error.kind) {
        case Kind::audioTooLarge:
            return QStringLiteral("audio too long for cloud (recover on-device)");
        case Kind::httpError: {
            const int status = error.statusCode;
            if (status == 401 || status == 403)
                return QStringLiteral("http %1 (sign in to recover)").arg(status);
            if (status == 413)
                return QStringLiteral("http 413 (too large for cloud — recover on-device)");
            if (status == 429)
                return QStringLiteral("http 429 (rate limited)");
            if (status >= 500 && status <= 599)
                return QStringLiteral("http %1 (server error)").arg(status);
            return QStringLiteral("http %1").arg(status);
        }
        case Kind::decodeFailed:
            return QStringLiteral("server returned malformed response");
        case Kind::fileReadFailed:
            return QStringLiteral("couldn't read audio (attempting to save for retry)");
        case Kind::notSignedIn:
            return TakeMessages::signedOutOutcome();
        case Kind::transport:
        case Kind::cancelled:
            return QStringLiteral("network: ") + error.description();
    }
    return {};
}

QString abortedTakeOutcomeLabel() {
    return QStringLiteral("interrupted by a second key press");
}

namespace TakeMessages {

namespace {

bool passwordField(TextInjector::InjectError::Kind kind) {
    return kind == TextInjector::InjectError::Kind::passwordField;
}

}  // namespace

QString retryFromMenu() {
    return QStringLiteral(" — audio saved, retry from the Voxmire menu.");
}

QString retryFromMenuPill() {
    return QStringLiteral(" — audio saved, retry from the menu");
}

QString noSpeech() {
    return QStringLiteral("No speech detected");
}

QString noSpeechOutcome() {
    return QStringLiteral("no speech detected (audio saved)");
}

QString droppedByGuard() {
    return QStringLiteral("Dictation didn't come through");
}

QString answerGuardOutcome(const QString& droppedReason) {
    const QStringList pieces = droppedReason.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    const QString head = pieces.isEmpty() ? droppedReason : pieces.first();
    const QString label = QStringLiteral("answer guard: answered instead of transcribing");
    if (head == QLatin1String("assistant_answer"))
        return label;
    return label + QStringLiteral(" (") + head + QLatin1Char(')');
}

QString networkOutcome(const QString& description) {
    return QStringLiteral("Network: ") + description;
}

QString networkDroppedPill() {
    return QStringLiteral("Network dropped — dictation didn't come through");
}

QString networkDroppedSavedPill() {
    return QStringLiteral("Network dropped") + retryFromMenuPill();
}

QString transcriptionFailedOutcome(const QString& description) {
    return QStringLiteral("transcription failed: ") + description;
}

QString modelMissing() {
    return QStringLiteral("No speech model yet — download it from the Voxmire menu.");
}

QString modelMissingSaved() {
    return QStringLiteral(
        "No speech model yet — download it from the Voxmire menu, then retry the saved audio "
        "there.");
}

QString modelMissingPill() {
    return QStringLiteral("No speech model yet — download it from the menu");
}

QString transcribeFailed(const TranscribeError& error) {
    return QStringLiteral("Transcribe: ") + transcribeErrorText(error);
}

QString transcribeFailedSavedPill() {
    return QStringLiteral("Transcribe failed") + retryFromMenuPill();
}

QString transcriptionFailedSavedPill() {
    return QStringLiteral("Transcription failed") + retryFromMenuPill();
}

QString signedOutOutcome() {
    return QStringLiteral("auth (sign in to recover)");
}

QString signedOutPill() {
    return QStringLiteral("Voxmire signed out — sign in to keep dictating");
}

QString signedOutStatus(bool audioSaved) {
    return audioSaved ? QStringLiteral(
                            "Transcribe: sign in to use Voxmire — audio saved, recover from the "
                            "Voxmire menu.")
                      : QStringLiteral("Transcribe: sign in to use Voxmire.");
}

QString injectRefused(const TextInjector::InjectError& error) {
    return QStringLiteral("Inject: ") + secureInputStatusText(error);
}

QString injectRefusedPill(TextInjector::InjectError::Kind kind) {
    return passwordField(kind) ? QStringLiteral("Password field — not typed")
                               : QStringLiteral("Inject failed");
}

QString injectRefusedKeptPill(TextInjector::InjectError::Kind kind) {
    return passwordField(kind) ? QStringLiteral("Password field — dictation kept, click to copy")
                               : QStringLiteral("Inject failed — dictation saved, click to copy");
}

QString focusMoved() {
    return QStringLiteral("Focus moved");
}

QString ownWindowFocused() {
    return QStringLiteral("A Voxmire window had the focus");
}

QString keptForRecovery(const QString& head) {
    return head + QStringLiteral(
                      " — your dictation is saved. Click the pill to copy it, or recover it from "
                      "the Voxmire menu.");
}

QString keptForRecoveryPill() {
    return QStringLiteral("Dictation saved — click to copy");
}

QString refusedKeptForRecovery(const QString& head) {
    return head + QStringLiteral(
                      ". Your dictation is saved — click the pill to copy it, or recover it from "
                      "the Voxmire menu.");
}

QString keptOnlyInMemory(const QString& head) {
    return head + QStringLiteral(
                      " — Voxmire can't write to its data folder, so this dictation is kept only "
                      "until you quit. Click the pill to copy it, or use Paste last transcript.");
}

QString keptOnlyInMemoryPill() {
    return QStringLiteral("Not saved to disk — click to copy");
}

QString notKept(const QString& head, const QString& text) {
    return head + QStringLiteral(" — ") + notKeptClause(text);
}

QString notKeptPill(const QString& head) {
    return head + QStringLiteral(" — dictation not kept");
}

QString notKeptClause(const QString& text) {
    if (text.trimmed().isEmpty())
        return QStringLiteral("this dictation was empty, so it was not kept.");
    return QStringLiteral("this dictation is older than your recovery window, so it was not kept.");
}

QString cloudFellBackPill() {
    return QStringLiteral("Cloud was unavailable — finished on this computer");
}

QString couldNotStartRecording(const QString& description) {
    return QStringLiteral("Couldn't start recording: ") + description;
}

QString maximumTakeLength(double seconds) {
    return QStringLiteral("Maximum take length reached (%1 min) — start another take to continue")
        .arg(static_cast<long>(seconds) / 60);
}

QString earlierTake(const QString& message) {
    return QStringLiteral("Earlier take: ") + message;
}

}  // namespace TakeMessages
