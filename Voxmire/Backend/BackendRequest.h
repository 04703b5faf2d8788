#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "Storage/AuditLog.h"
#include "Support/Async.h"
#include "Support/BackendConfig.h"
#include "Support/Clock.h"

// One backend function call: a JSON POST to <base>/functions/v1/<function>.
struct BackendCall {
    QString function;
    QJsonObject body;
    QString accessToken;
    Clock::Duration timeout;
    AuditLog::CallType callType;
    std::optional<CancelToken> cancel;
};

// What became of a call.
struct BackendReply {
    enum class Kind {
        answered,        // an HTTP status came back
        transportError,  // no answer: connection refused, dropped, …
        timedOut,        // no answer within the call's time-out
        cancelled,       // the caller cancelled it
        notSent,         // refused before sending (bad or missing backend address)
    };
    Kind kind = Kind::notSent;
    int status = -1;
    QByteArray body;
    QHash<QByteArray, QByteArray> headers;  // names lower-cased
    QString errorText;                      // the failure, as a sentence
    qint64 durationMs = 0;
    int networkError = 0;  // transportError: the UrlError code

    std::optional<QByteArray> header(const QByteArray& name) const;
};

// What the audit entry of an attempt says beyond the status (-1 without an answer) and the
// duration; the caller writes it as it classifies the reply.
struct AuditNote {
    AuditNote(QString outcome = {}, std::optional<QString> transcriptText = {},
              std::optional<QString> cleanedText = {})
        : outcome(std::move(outcome)),
          transcriptText(std::move(transcriptText)),
          cleanedText(std::move(cleanedText)) {}

    QString outcome;
    std::optional<QString> transcriptText;
    std::optional<QString> cleanedText;
    std::optional<qint64> audioSeconds;
    // Where the call's own duration is not the attempt's (a reply after a retry counts from
    // the first attempt).
    std::optional<qint64> durationMs;
    // Where the call's audit entry states another status than the reply's (-1 without one).
    std::optional<qint64> statusCode;
};

template <typename R>
struct Classified {
    R result;
    AuditNote audit;
};

// Every JSON POST to the backend's functions: the headers (`Content-Type`, `apikey`,
// `Authorization: Bearer`), a time-out of its own (a time-out is not a cancel), and exactly
// one audit entry per request sent. Sends only to HTTPS, or to HTTP on this computer, and
// never logs or audits a token or key. Main thread only.
class BackendRequest {
public:
    using Config = BackendConfig;
    // The requester of the process, on the build's configuration and the shared audit log.
    static BackendRequest& shared();

    BackendRequest(Config config, AuditLog& auditLog, Clock& clock);
    ~BackendRequest();

    // Sends the call, lets `classify` turn the reply into the caller's result and its audit
    // note, records that note (unless nothing was sent) and returns the result. Name the
    // classifier and the returned task before awaiting them: GCC 12 destroys a lambda
    // temporary inside a co_await expression twice.
    template <typename R, typename Classify>
    QCoro::Task<R> send(BackendCall call, Classify classify) {
        const BackendReply reply = co_await perform(call);
        Classified<R> classified = classify(reply);
        if (reply.kind != BackendReply::Kind::notSent)
            record(call, reply, classified.audit);
        co_return std::move(classified.result);
    }

    QUrl functionUrl(const QString& function) const;

    // Opens the connection to the backend ahead of a call: an OPTIONS request to the
    // function without headers or body, whose answer is ignored. Nothing is audited.
    void warmUp(const QString& function, Clock::Duration timeout);

private:
    QCoro::Task<BackendReply> perform(const BackendCall& call);
    std::optional<QString> refusal(const QUrl& url) const;
    void record(const BackendCall& call, const BackendReply& reply, const AuditNote& note);

    Config config_;
    AuditLog& auditLog_;
    Clock& clock_;
};
