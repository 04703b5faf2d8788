#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <functional>

#include "Support/Result.h"

class QLocalSocket;

// A connection to sway on which our key bindings are taken away. The user's configuration is
// read again first (on a worker, given longer than the install gives it), and only what it
// shows ours goes: a combination it binds now (after a reload) is the user's, and where sway
// does not send it every combination stays bound, since any of them may be the user's. Sway
// drops whatever a closed connection left unread, so the connection stays open until sway
// has answered (or a limit passed); nothing waits for it meanwhile. The record of the
// bindings goes once they are gone, and stays for the next start where they may not be.
class SwayUnbinding final : public QObject {
    Q_OBJECT
public:
    // What is to be taken away: the combinations bound on the sway at `socketPath`, and the
    // marker of their record.
    struct Bindings {
        QString socketPath;
        QStringList combinations;
        QString marker;
    };
    // Takes over `socket`, with what was read of it but not yet taken and the number of
    // requests still unanswered, and removes `bindings`.
    static void start(QLocalSocket* socket, QByteArray unread, int unanswered, Bindings bindings);
    // For the program the watchdog runs once the instance that bound them is gone: removes
    // `bindings` as above, waiting at most `limit`; false when sway cannot be reached.
    static bool removeNow(Bindings bindings, std::chrono::milliseconds limit);
    // Runs `then` once no connection is parting any more (at once when none is); dropped when
    // `context` is gone by then. New bindings wait for this, so that an unbinding still on
    // its way cannot remove them.
    static void whenAllDone(QObject* context, std::function<void()> then);
    // For the end of the process, after the event loop: runs it again until every parting
    // connection was answered, for at most `limit`.
    static void finishAll(std::chrono::milliseconds limit);

private:
    SwayUnbinding(QLocalSocket* socket, QByteArray unread, int unanswered, Bindings bindings);
    void readUsersBindings();
    // `ours`: the combinations to take away, or why the configuration is unread.
    void unbind(const Result<QStringList, QString>& ours);
    void send(const QStringList& combinations);
    void readMessages();
    void finish();

    QLocalSocket* socket_;
    QByteArray buffer_;
    int unanswered_;
    Bindings bindings_;
    // What became of the removal.
    enum class Removal { pending, sent, withheld };
    Removal removal_ = Removal::pending;
    QTimer limit_;
};
