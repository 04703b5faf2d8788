#include "DiagnosticsUpload.h"

#include <zlib.h>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "Platform/Log.h"
#include "Support/SecurePeer.h"

DiagnosticsUpload::DiagnosticsUpload(QString client)
    : client_(std::move(client)), network_(std::make_unique<QNetworkAccessManager>()) {}

DiagnosticsUpload::~DiagnosticsUpload() {
    abortAll();
}

QByteArray DiagnosticsUpload::deflated(const QByteArray& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    QByteArray out(static_cast<qsizetype>(size), Qt::Uninitialized);
    const int status = compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                                 reinterpret_cast<const Bytef*>(data.constData()),
                                 static_cast<uLong>(data.size()), Z_BEST_COMPRESSION);
    if (status != Z_OK)
        return {};
    out.truncate(static_cast<qsizetype>(size));
    return out;
}

void DiagnosticsUpload::post(const QUrl& url, const QJsonObject& body, const Headers& headers) {
    if (!SecurePeer::accepts(url)) {
        qCWarning(lcApp).noquote()
            << "[telemetry]" << client_ + QStringLiteral(":")
            << "refusing to send to a host that is neither HTTPS nor this computer";
        return;
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    QByteArray payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
    if (payload.size() > kCompressAbove) {
        payload = deflated(payload);
        request.setRawHeader("Content-Encoding", "deflate");
    }
    QNetworkReply* reply = network_->post(request, payload);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, client = client_] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError &&
            reply->error() != QNetworkReply::OperationCanceledError)
            qCWarning(lcApp).noquote() << "[telemetry]" << client + QStringLiteral(":")
                                       << "delivery failed, status" << status;
        reply->deleteLater();
    });
}

void DiagnosticsUpload::abortAll() {
    for (QNetworkReply* reply : network_->findChildren<QNetworkReply*>())
        reply->abort();
}
