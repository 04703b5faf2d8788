#include "FakeBackend.h"

#include "HttpRequestHead.h"

#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>

namespace {
const QString functionsPath = QStringLiteral("/functions/v1/");
}

QJsonObject FakeBackend::Request::json() const {
    return QJsonDocument::fromJson(body).object();
}

FakeBackend::FakeBackend() {
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                buffers_.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

QUrl FakeBackend::baseUrl() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()));
}

void FakeBackend::script(const QString& function, Reply reply) {
    scripts_[functionsPath + function] = {std::move(reply)};
}

void FakeBackend::scriptInTurn(const QString& function, QList<Reply> replies) {
    scripts_[functionsPath + function] = std::move(replies);
}

FakeBackend::Reply FakeBackend::json(int status, const QJsonObject& body) {
    return Reply{status, QJsonDocument(body).toJson(QJsonDocument::Compact), {}, {}, false};
}

// Reads whole requests (head, then a body of Content-Length bytes) as they arrive.
void FakeBackend::readFrom(QTcpSocket* socket) {
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    for (;;) {
        const auto head = HttpRequestHead::parse(buffer);
        if (!head)
            return;
        Request request{head->method, head->path, head->headers, {}};
        const qsizetype length = request.headers.value("content-length").toLongLong();
        if (buffer.size() < head->size + length)
            return;
        request.body = buffer.mid(head->size, length);
        buffer.remove(0, head->size + length);
        requests_ << request;
        answer(socket, request);
    }
}

void FakeBackend::answer(QTcpSocket* socket, const Request& request) {
    const auto scripted = scripts_.find(request.path);
    if (scripted == scripts_.end() || scripted->isEmpty()) {
        respond(socket, Reply{404, "{}", {}, {}, false});
        return;
    }
    const Reply reply = scripted->size() > 1 && request.method == "POST" ? scripted->takeFirst()
                                                                         : scripted->first();
    respond(socket, reply);
}

void FakeBackend::respond(QTcpSocket* socket, const Reply& reply) {
    QTimer::singleShot(reply.delay, socket, [socket, reply] {
        if (reply.dropConnection) {
            socket->abort();
            return;
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n" +
                          "Content-Type: application/json\r\n" +
                          "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        for (const auto& [name, value] : reply.headers)
            head += name + ": " + value + "\r\n";
        socket->write(head + "\r\n" + reply.body);
    });
}
