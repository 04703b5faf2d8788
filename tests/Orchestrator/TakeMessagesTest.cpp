#include <gtest/gtest.h>

#include "Orchestrator/TakeMessages.h"

// The classifier reads the sentences a take really shows: a change of words that changes a
// reason fails here.
TEST(TakeMessages, EachSentenceATakeShowsHasItsCategoryAndReason) {
    using namespace TakeMessages;
    using Kind = TextInjector::InjectError::Kind;
    struct Case {
        QString message;
        const char* category;
        const char* reason;
    };
    const TranscribeError badGateway = TranscribeError::httpError(502, {});
    const Case cases[] = {
        {noSpeech(), "transcribe", "no_speech"},
        {noSpeech() + retryFromMenu(), "transcribe", "no_speech"},
        {droppedByGuard() + retryFromMenu(), "audio", "other"},
        {networkOutcome(QStringLiteral("The Internet connection appears to be offline.")) +
             retryFromMenu(),
         "network", "network"},
        {networkDroppedPill(), "network", "network"},
        {modelMissing(), "transcribe", "no_speech"},
        {transcribeFailed(badGateway) + retryFromMenu(), "network", "http_502"},
        {transcribeFailed(TranscribeError::notSignedIn()), "auth", "auth_signed_out"},
        {signedOutStatus(true), "auth", "auth_signed_out"},
        {signedOutPill(), "auth", "auth_signed_out"},
        {refusedKeptForRecovery(
             injectRefused({Kind::secureInput, QStringLiteral("org.gnome.Terminal")})),
         "inject", "secure_input"},
        {refusedKeptForRecovery(injectRefused({Kind::passwordField, {}})), "inject", "app_refused"},
        {injectRefused({Kind::noPermission, {}}), "permissions", "accessibility_permission"},
        {keptForRecovery(focusMoved()), "other", "other"},
        {keptOnlyInMemory(focusMoved()), "inject", "other"},
        {couldNotStartRecording(QStringLiteral("the microphone is busy")), "audio",
         "record_start_failed"},
        {maximumTakeLength(600), "other", "hold_limit"},
        {earlierTake(noSpeech()), "transcribe", "no_speech"},
        {QStringLiteral("HTTP 401 from server"), "network", "http_401"},
        {QStringLiteral("Grant Accessibility permission"), "permissions",
         "accessibility_permission"},
        {QStringLiteral("Can't reach the sound server — start PulseAudio or PipeWire, then try "
                        "again"),
         "audio", "sound_server_unreachable"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorCategory(c.message), QLatin1String(c.category)) << c.message.toStdString();
        EXPECT_EQ(errorReasonCode(c.message), QLatin1String(c.reason)) << c.message.toStdString();
    }
}

TEST(TakeMessages, AnswerGuardOutcomeNamesTheSignal) {
    EXPECT_EQ(TakeMessages::answerGuardOutcome("assistant_answer"),
              "answer guard: answered instead of transcribing");
    EXPECT_EQ(TakeMessages::answerGuardOutcome("markdown_bold:3"),
              "answer guard: answered instead of transcribing (markdown_bold)");
    EXPECT_EQ(TakeMessages::answerGuardOutcome("::"),
              "answer guard: answered instead of transcribing (::)");
}

TEST(TakeMessages, TranscriptionFailureTexts) {
    EXPECT_EQ(transcribeErrorText(TranscribeError::audioTooLarge(5'000'000)),
              QStringLiteral("audio too large (4882KB)"));
    EXPECT_EQ(transcribeErrorText(TranscribeError::httpError(502, {})), QStringLiteral("HTTP 502"));
    struct Case {
        int status;
        const char* outcome;
    };
    const Case cases[] = {
        {401, "http 401 (sign in to recover)"},
        {403, "http 403 (sign in to recover)"},
        {404, "http 404"},
        {413, "http 413 (too large for cloud — recover on-device)"},
        {429, "http 429 (rate limited)"},
        {503, "http 503 (server error)"},
        {599, "http 599 (server error)"},
        {600, "http 600"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failedTranscriptionOutcomeLabel(TranscribeError::httpError(c.status, {})),
                  QString::fromUtf8(c.outcome));
    EXPECT_EQ(failedTranscriptionOutcomeLabel(TranscribeError::notSignedIn()),
              QStringLiteral("auth (sign in to recover)"));
}
