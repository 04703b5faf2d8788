#include "BackendRequest.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <atomic>

#include <qcoro/qcoronetworkreply.h>

#include "Support/SecurePeer.h"

namespace {

struct AttemptState {
    std::atomic_bool timedOut = false;
    std::atomic_bool cancelled = false;
};

BackendReply replyFrom(QNetworkReply& network, const AttemptState& state) {
    BackendReply reply;
    const QVariant status = network.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (state.cancelled) {
        reply.kind = BackendReply::Kind::cancelled;
        reply.errorText = QStringLiteral("The request was cancelled.");
    } else if (state.timedOut) {
        reply.kind = BackendReply::Kind::timedOut;
        reply.errorText = QStringLiteral("The request timed out.");
    } else if (!status.isValid()) {
        reply.kind = BackendReply::Kind::transportError;
        reply.errorText = network.errorString();
        reply.networkError = network.error();
    } else {
        reply.kind = BackendReply::Kind::answered;
        reply.status = status.toInt();
        reply.body = network.readAll();
        for (const auto& [name, value] : network.rawHeaderPairs())
            reply.headers.insert(name.toLower(), value);
    }
    return reply;
}

}  // namespace

std::optional<QByteArray> BackendReply::header(const QByteArray& name) const {
    const auto it = headers.constFind(name.toLower());
    return it == headers.constEnd() ? std::nullopt : std::optional<QByteArray>(*it);
}

BackendRequest& BackendRequest::shared() {
    static BackendRequest* requester =
        new BackendRequest(BackendConfig::current(), AuditLog::shared(), Clock::system());
    return *requester;
}

BackendRequest::BackendRequest(Config config, AuditLog& auditLog, Clock& clock)
    : config_(std::move(config)),
      auditLog_(auditLog),
      clock_(clock),
      network_(std::make_unique<QNetworkAccessManager>()) {}

BackendRequest::~BackendRequest() = default;

QUrl BackendRequest::functionUrl(const QString& function) const {
    QUrl url = config_.baseUrl;
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/functions/v1/") + function);
    return url;
}

// The token goes only where it cannot be read on the way: HTTPS, or HTTP that never
// leaves this computer.
std::optional<QString> BackendRequest::refusal(const QUrl& url) const {
    if (!config_.baseUrl.isValid() || config_.baseUrl.host().isEmpty())
        return QStringLiteral("The backend address is not set.");
    if (SecurePeer::accepts(url))
        return std::nullopt;
    return QStringLiteral("The backend address must use HTTPS.");
}

QCoro::Task<BackendReply> BackendRequest::perform(const BackendCall& call) {
    const QUrl url = functionUrl(call.function);
    if (auto why = refusal(url))
        co_return BackendReply{BackendReply::Kind::notSent, -1, {}, {}, *why, 0};

    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("apikey", config_.anonKey.toUtf8());
    request.setRawHeader("Authorization", "Bearer " + call.accessToken.toUtf8());
    // A redirect must not carry the token to another address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);

    const auto state = std::make_shared<AttemptState>();
    const auto start = clock_.monotonicNow();
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> network(
        network_->post(request, QJsonDocument(call.body).toJson(QJsonDocument::Compact)),
        [](QNetworkReply* reply) { reply->deleteLater(); });
    QPointer<QNetworkReply> guarded = network.get();
    clock_.schedule(call.timeout, network.get(), [guarded, state] {
        state->timedOut = true;
        guarded->abort();
    });
    std::optional<CancelToken> cancel = call.cancel;
    int cancelId = 0;
    if (cancel) {
        cancelId = cancel->onCancel([guarded, state] {
            state->cancelled = true;
            Async::post([guarded] {
                if (guarded)
                    guarded->abort();
            });
        });
    }
    co_await qCoro(network.get()).waitForFinished();
    if (cancel)
        cancel->removeCallback(cancelId);

    BackendReply reply = replyFrom(*network, *state);
    reply.durationMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_.monotonicNow() - start)
            .count();
    co_return reply;
}

void BackendRequest::record(const BackendCall& call, const BackendReply& reply,
                            const AuditNote& note) {
    if (!auditLog_.isRecording())
        return;
    AuditLog::Entry entry;
    entry.type = call.callType;
    entry.setEndpoint(functionUrl(call.function));
    entry.statusCode = note.statusCode.value_or(reply.status);
    entry.durationMs = note.durationMs.value_or(reply.durationMs);
    entry.audioSeconds = note.audioSeconds;
    entry.outcome = note.outcome;
    entry.transcriptText = note.transcriptText;
    entry.cleanedText = note.cleanedText;
    auditLog_.record(std::move(entry));
}

void BackendRequest::warmUp(const QString& function, Clock::Duration timeout) {
    const QUrl url = functionUrl(function);
    if (refusal(url))
        return;
    QNetworkRequest request(url);
    request.setTransferTimeout(int(timeout.count()));
    QNetworkReply* reply = network_->sendCustomRequest(request, "OPTIONS");
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}
