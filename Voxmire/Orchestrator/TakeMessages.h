#pragma once

#include <QString>

#include "Devices/TextInjector.h"
#include "Transcription/TranscriptionErrors.h"

// Every sentence a take shows on the status line and in its pills, with the telemetry
// category and reason code read from such a sentence. They live together so that a change
// of words that changes a reason shows in the classifier's tests. Pure functions.

// "network", "auth", "transcribe", "cleanup", "audio", "permissions", "inject" or "other".
QString errorCategory(const QString& message);
// A short code such as "http_503", "no_speech" or "mic_permission"; "other" when none fits.
QString errorReasonCode(const QString& message);

// The status text of a failed transcription.
QString transcribeErrorText(const TranscribeError& error);
// The failure outcome stored with the saved audio of a take whose transcription failed.
QString failedTranscriptionOutcomeLabel(const TranscribeError& error);
// The failure outcome of a take stopped before transcription.
QString abortedTakeOutcomeLabel();

namespace TakeMessages {

// Audio kept for a retry, after the head of a status line or of a pill.
QString retryFromMenu();
QString retryFromMenuPill();

// A take whose reading had no text: no speech, or an answer guard dropped it.
QString noSpeech();
QString noSpeechOutcome();
QString droppedByGuard();
// The saved audio's outcome of a transcript an answer guard dropped.
QString answerGuardOutcome(const QString& droppedReason);

// The endings of a failed transcription.
QString networkOutcome(const QString& description);
QString networkDroppedPill();
QString networkDroppedSavedPill();
QString transcriptionFailedOutcome(const QString& description);
QString modelMissing();
QString modelMissingSaved();
QString modelMissingPill();
QString transcribeFailed(const TranscribeError& error);
QString transcribeFailedSavedPill();
QString transcriptionFailedSavedPill();

// The account ended while a take was read.
QString signedOutOutcome();
QString signedOutPill();
QString signedOutStatus(bool audioSaved);

// The injector refused the text.
QString injectRefused(const TextInjector::InjectError& error);
QString injectRefusedPill(TextInjector::InjectError::Kind kind);
QString injectRefusedKeptPill(TextInjector::InjectError::Kind kind);

// A text that reached no field and was kept, or not, in the recovered dictations, after
// the head that says why (`focusMoved`, `ownWindowFocused`, a refusal).
QString focusMoved();
QString ownWindowFocused();
QString keptForRecovery(const QString& head);
QString keptForRecoveryPill();
QString refusedKeptForRecovery(const QString& head);
QString keptOnlyInMemory(const QString& head);
QString keptOnlyInMemoryPill();
QString notKept(const QString& head, const QString& text);
QString notKeptPill(const QString& head);
// Why a text was not kept for recovery, as it follows a message's first clause: a blank
// text, or one older than the recovery window.
QString notKeptClause(const QString& text);

QString cloudFellBackPill();
QString couldNotStartRecording(const QString& description);
QString maximumTakeLength(double seconds);
QString earlierTake(const QString& message);

}  // namespace TakeMessages
