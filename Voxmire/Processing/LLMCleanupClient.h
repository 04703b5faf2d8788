#pragma once

#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "Settings/OutputMode.h"
#include "Support/Async.h"
#include "Support/Result.h"

class AccessTokenProvider;
class BackendRequest;
struct BackendReply;
template <typename R>
struct Classified;

// Sends a finished transcript to the backend's "cleanup-transcript" function, which
// rewrites it in the chosen output mode. The client judges nothing itself: it obtains the
// access token, maps every reply and failure onto a result or an error with a sentence for
// the user, and leaves one audit entry per request sent. Stateless; main thread.
class LLMCleanupClient {
public:
    struct Result {
        QString cleanedText;
        QString originalText;
        OutputMode mode = OutputMode::polish;
        QString model;
        QString promptVersion;
        qint64 latencyMs = 0;
        bool catastrophicChange = false;
        std::optional<QString> catastrophicReason;

        bool operator==(const Result&) const = default;
    };

    struct CleanupError {
        enum class Kind { rateLimit, http, network, notSignedIn, timeout, inputTooLarge };
        Kind kind = Kind::network;
        int retryAfterSeconds = 0;  // rateLimit
        int status = 0;             // http
        QString message;            // http: the server's message; network: the failure

        QString errorDescription() const;
        bool operator==(const CleanupError&) const = default;
    };

    LLMCleanupClient(BackendRequest& backend, AccessTokenProvider& account);

    // `mode` is polish or editorial. Cancelling the token cancels the request, which then
    // fails as a network error.
    QCoro::Task<::Result<Result, CleanupError>> cleanup(QString text, OutputMode mode,
                                                        std::optional<QString> bundleID,
                                                        std::optional<CancelToken> cancel = {});

    // The backend's answer to a request in the `requested` mode: the result or the error,
    // and the call's audit note.
    static Classified<::Result<Result, CleanupError>> classify(const BackendReply& reply,
                                                               OutputMode requested);

private:
    BackendRequest& backend_;
    AccessTokenProvider& account_;
};
