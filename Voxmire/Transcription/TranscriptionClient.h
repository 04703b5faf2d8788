#pragma once

#include <QDateTime>
#include <QString>
#include <mutex>
#include <optional>

#include "Support/Clock.h"
#include "Transcription/TranscriptionEngines.h"

#include "Backend/BackendRequest.h"

class AccessTokenProvider;

// Turns one finished recording into text in a single request to the backend's
// `transcribe-audio` function: one retry of a request that failed in transport, the echo
// guard, and one audit entry per request sent. Also opens the connection ahead of a take.
class TranscriptionClient final : public CloudTranscriber {
public:
    TranscriptionClient(BackendRequest& backend, AccessTokenProvider& account, Clock& clock,
                        DurationReader audioDuration);

    QCoro::Task<Result<TranscribeResponse, TranscribeError>> transcribe(
        QString audioPath, std::optional<QString> prompt,
        std::function<bool()> shouldProceed) override;

    // Opens the connection to the backend at a key press, at most once every 20 s and never
    // within 20 s of the start of a transcription request.
    void warmUpTranscriptionConnection();

    // The prompt cut to whole characters within a UTF-16 budget; none for an empty prompt.
    static std::optional<QString> truncatedPrompt(const std::optional<QString>& prompt,
                                                  qsizetype maxUtf16);
    // The language code of the user's first preferred language ("en" when there is none).
    static QString preferredLanguageCode();
    // The body of a successful reply: its text and the reason it was suppressed, if any;
    // none when it is not such an answer.
    static std::optional<TranscribeResponse> decodeResponse(const QByteArray& body);

    static constexpr qsizetype kMaxBase64Characters = 3 * 1048576;

private:
    struct Attempt;
    QCoro::Task<std::optional<QString>> accessToken(TranscribeError& failure);
    // Turns one reply into the call's end or a retry, with the attempt's audit note.
    Classified<Attempt> classify(const BackendReply& reply, int attempt, Clock::TimePoint start,
                                 const std::optional<QString>& sentPrompt,
                                 std::optional<qint64> audioSeconds) const;
    void noteContact();

    BackendRequest& backend_;
    AccessTokenProvider& account_;
    Clock& clock_;
    DurationReader audioDuration_;
    std::mutex contactLock_;
    std::optional<Clock::TimePoint> lastContact_;
};
