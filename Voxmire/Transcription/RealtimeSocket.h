#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "Support/Clock.h"

class QWebSocket;

// One websocket to the realtime transcription service. Text sent before the handshake has
// ended is held and sent in order once it has (the socket itself would drop it). The
// handshake is bounded by a timer of our own; closing says "going away" (1001). Lives on
// the thread that made it; every callback runs there, never after close().
class RealtimeSocket : public QObject {
    Q_OBJECT
public:
    static constexpr Clock::Duration kHandshakeLimit{60'000};

    struct Handlers {
        std::function<void()> opened;             // the handshake succeeded
        std::function<void(QByteArray)> message;  // one text message, its UTF-8 bytes
        // The socket failed or closed: while connecting `httpStatus` is the status of a
        // refused handshake when there was one.
        std::function<void(QString error, std::optional<int> httpStatus, bool wasOpen)> closed;
    };

    // The realtime endpoint (path /v1/realtime, query intent=transcription) on the service
    // whose base is `service`; invalid when it is neither wss nor ws on this computer.
    static QUrl endpoint(const QUrl& service);

    RealtimeSocket(Clock& clock, Handlers handlers, QObject* parent = nullptr);
    ~RealtimeSocket() override;

    // Starts the handshake with the credential as bearer token.
    void open(const QUrl& endpoint, const QString& credential);
    // Sends the text now, or after the handshake; false once the socket failed or closed.
    bool send(const QString& text);
    // Closes with 1001 and silences every callback. Safe to call more than once.
    void close();

    bool isOpen() const { return state_ == State::open; }

private:
    enum class State { idle, connecting, open, ended };
    void handleConnected();
    void handleEnded(const QString& error);
    void abandon(const QString& error);

    Clock& clock_;
    Handlers handlers_;
    State state_ = State::idle;
    QStringList held_;
    std::unique_ptr<QWebSocket> socket_;
    std::unique_ptr<QObject> handshakeTimer_;
};
