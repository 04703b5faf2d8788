#include "ModelHubClient.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <qcoro/qcoronetworkreply.h>

#include "Support/SecurePeer.h"

namespace {

// A transfer that delivers nothing for this long counts as dropped.
constexpr int kStallTimeoutMs = 30000;
constexpr const char* kInsecureRedirect = "voxmireInsecureRedirect";

QUrl hubUrl(const ModelSource& source, const QString& path) {
    QUrl url = source.endpoint;
    QString base = url.path();
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + path);
    return url;
}

ModelHubClient::Error failure(const QString& message) {
    return {false, message};
}

ModelHubClient::Error replyError(QNetworkReply* reply) {
    if (reply->property(kInsecureRedirect).toBool())
        return failure(QStringLiteral("The model hub redirected to an address that isn't HTTPS."));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400)
        return failure(QStringLiteral("The model hub answered HTTP %1.").arg(status));
    return failure(QStringLiteral("Couldn't reach the model hub: %1").arg(reply->errorString()));
}

// Guards one reply: a cancel aborts it, and the callback is removed when the reply is done.
class ReplyGuard {
public:
    ReplyGuard(QNetworkReply* reply, CancelToken cancel)
        : reply_(reply), cancel_(std::move(cancel)) {
        id_ = cancel_.onCancel([reply] { reply->abort(); });
    }
    ~ReplyGuard() {
        cancel_.removeCallback(id_);
        reply_->deleteLater();
    }
    ReplyGuard(const ReplyGuard&) = delete;
    ReplyGuard& operator=(const ReplyGuard&) = delete;

private:
    QNetworkReply* reply_;
    CancelToken cancel_;
    int id_ = 0;
};

}  // namespace

ModelHubClient::ModelHubClient(QNetworkAccessManager& network) : network_(network) {}

QNetworkReply* ModelHubClient::get(const QUrl& url, qint64 offset) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setTransferTimeout(kStallTimeoutMs);
    if (offset > 0)
        request.setRawHeader("Range", "bytes=" + QByteArray::number(offset) + "-");
    QNetworkReply* reply = network_.get(request);
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
        if (SecurePeer::accepts(target)) {
            emit reply->redirectAllowed();
            return;
        }
        reply->setProperty(kInsecureRedirect, true);
        reply->abort();
    });
    return reply;
}

QCoro::Task<Result<QByteArray, ModelHubClient::Error>> ModelHubClient::fetch(QUrl url,
                                                                             CancelToken cancel) {
    if (!SecurePeer::accepts(url))
        co_return fail(failure(QStringLiteral("The model hub address must use HTTPS.")));
    QNetworkReply* reply = get(url, 0);
    ReplyGuard guard(reply, cancel);
    co_await qCoro(reply).waitForFinished();
    if (cancel.isCancelled())
        co_return fail(Error{true, {}});
    if (reply->error() != QNetworkReply::NoError)
        co_return fail(replyError(reply));
    co_return reply->readAll();
}

QCoro::Task<Result<ModelHubClient::File, ModelHubClient::Error>> ModelHubClient::fileInfo(
    ModelSource source, CancelToken cancel) {
    const auto listing = co_await fetch(
        hubUrl(source, QStringLiteral("/api/models/%1/tree/main").arg(source.repositoryID)),
        cancel);
    if (!listing)
        co_return fail(listing.error());
    const QJsonDocument document = QJsonDocument::fromJson(listing.value());
    if (!document.isArray())
        co_return fail(failure(QStringLiteral("The model hub's file listing couldn't be read.")));
    for (const QJsonValue& entry : document.array()) {
        const QJsonObject object = entry.toObject();
        if (object.value(QLatin1String("path")).toString() != source.fileName())
            continue;
        const QJsonObject lfs = object.value(QLatin1String("lfs")).toObject();
        const QByteArray sha256 = lfs.value(QLatin1String("oid")).toString().toLatin1().toLower();
        const qint64 size = qint64(object.value(QLatin1String("size")).toDouble());
        if (sha256.size() != 64 || size <= 0)
            co_return fail(failure(
                QStringLiteral("The model hub lists no checksum for %1.").arg(source.fileName())));
        co_return File{size, sha256};
    }
    co_return fail(failure(QStringLiteral("The model hub has no file %1 in %2.")
                               .arg(source.fileName(), source.repositoryID)));
}

QCoro::Task<Result<void, ModelHubClient::Error>> ModelHubClient::download(
    ModelSource source, File file, QString partialPath, std::function<void(qint64)> progress,
    CancelToken cancel) {
    QFile out(partialPath);
    if (!out.open(QIODevice::ReadWrite))
        co_return fail(
            failure(QStringLiteral("Couldn't write the model file: %1").arg(out.errorString())));
    qint64 offset = out.size();
    if (offset >= file.size) {
        // A partial file as long as the listing (or longer) is checked as it stands.
        co_return Result<void, Error>{};
    }
    const QUrl url = hubUrl(
        source, QStringLiteral("/%1/resolve/main/%2").arg(source.repositoryID, source.fileName()));
    if (!SecurePeer::accepts(url))
        co_return fail(failure(QStringLiteral("The model hub address must use HTTPS.")));
    QNetworkReply* reply = get(url, offset);
    ReplyGuard guard(reply, cancel);
    std::optional<Error> writeError;
    bool positioned = false;
    auto write = [&] {
        if (!positioned) {
            // A hub that ignores the Range request sends the whole file again.
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status == 200 && offset > 0) {
                out.resize(0);
                offset = 0;
            }
            out.seek(offset);
            positioned = true;
        }
        const QByteArray chunk = reply->readAll();
        if (out.write(chunk) != chunk.size()) {
            writeError =
                failure(QStringLiteral("Couldn't write the model file: %1").arg(out.errorString()));
            reply->abort();
            return;
        }
        progress(out.pos());
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, write);
    co_await qCoro(reply).waitForFinished();
    if (cancel.isCancelled())
        co_return fail(Error{true, {}});
    if (writeError)
        co_return fail(*writeError);
    if (reply->error() != QNetworkReply::NoError)
        co_return fail(replyError(reply));
    write();
    out.flush();
    if (out.size() < file.size)
        co_return fail(
            failure(QStringLiteral("The download ended early — try again to continue it.")));
    co_return Result<void, Error>{};
}
