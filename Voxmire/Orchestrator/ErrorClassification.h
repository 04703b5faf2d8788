#pragma once

#include <QString>

#include "Transcription/TranscriptionErrors.h"

// The telemetry category and reason code of a user-visible error message, and the one-line
// texts of failed transcriptions. Pure functions.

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
