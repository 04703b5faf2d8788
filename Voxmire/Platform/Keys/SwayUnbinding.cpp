#include "Platform/Keys/SwayUnbinding.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QList>
#include <QLocalSocket>
#include <QPointer>
#include <QtConcurrent>

#include "Platform/Keys/SwayBindingRecord.h"
#include "Platform/Keys/SwayKeySource.h"
#include "Platform/Keys/SwayQuery.h"
#include "Platform/Keys/SwayUserBindings.h"
#include "Platform/Log.h"

namespace {

// A local socket to the compositor: its answer comes at once unless it hangs.
constexpr std::chrono::seconds answerLimit{2};
// Reading the user's configuration again, within that.
constexpr std::chrono::seconds readLimit{1};

struct Waiter {
    QPointer<QObject> context;
    std::function<void()> then;
};

QList<SwayUnbinding*>& parting() {
    static QList<SwayUnbinding*> open;
    return open;
}

// The process is ending: connections still parting are closed as they are.
void dropAll() {
    qDeleteAll(std::exchange(parting(), {}));
}

QList<Waiter>& waiters() {
    static QList<Waiter> waiting;
    return waiting;
}

}  // namespace

void SwayUnbinding::start(QLocalSocket* socket, QByteArray unread, int unanswered,
                          Bindings bindings) {
    static const bool dropped = [] {
        qAddPostRoutine(dropAll);
        return true;
    }();
    Q_UNUSED(dropped);
    auto* unbinding = new SwayUnbinding(socket, std::move(unread), unanswered, std::move(bindings));
    parting().append(unbinding);
    unbinding->readMessages();
    unbinding->readUsersBindings();
}

bool SwayUnbinding::removeNow(Bindings bindings, std::chrono::milliseconds limit) {
    auto* socket = new QLocalSocket;
    socket->connectToServer(bindings.socketPath);
    if (!socket->waitForConnected(int(limit.count()))) {
        delete socket;
        return false;
    }
    start(socket, {}, 0, std::move(bindings));
    finishAll(limit);
    return true;
}

SwayUnbinding::SwayUnbinding(QLocalSocket* socket, QByteArray unread, int unanswered,
                             Bindings bindings)
    : socket_(socket),
      buffer_(std::move(unread)),
      unanswered_(unanswered),
      bindings_(std::move(bindings)) {
    socket_->setParent(this);
    connect(socket_, &QLocalSocket::readyRead, this, &SwayUnbinding::readMessages);
    connect(socket_, &QLocalSocket::disconnected, this, &SwayUnbinding::finish);
    limit_.setSingleShot(true);
    connect(&limit_, &QTimer::timeout, this, [this] {
        qCWarning(lcHotkey).noquote() << "sway did not answer the removal of our key bindings";
        finish();
    });
    limit_.start(answerLimit);
}

void SwayUnbinding::readUsersBindings() {
    if (bindings_.combinations.isEmpty()) {
        unbind({});
        return;
    }
    auto* watcher = new QFutureWatcher<QStringList>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        unbind(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run([bindings = bindings_] {
        const Result<QString, QString> config =
            SwayQuery::configText(bindings.socketPath, QDeadlineTimer(readLimit));
        // A configuration that cannot be read now names no binding we know of: ours go,
        // rather than keeping the keys from every program.
        const SwayUserBindings user(config ? config.value() : QString());
        QStringList ours;
        for (const QString& combination : bindings.combinations) {
            if (!user.binds(combination))
                ours << combination;
        }
        return ours;
    }));
}

void SwayUnbinding::unbind(const QStringList& combinations) {
    if (!parting().contains(this))
        return;
    if (combinations.size() < bindings_.combinations.size())
        qCInfo(lcHotkey).noquote()
            << "your sway configuration binds some of our keys now; they stay yours";
    sent_ = true;
    if (!combinations.isEmpty()) {
        socket_->write(SwayKeySource::message(
            SwayQuery::runCommand,
            SwayKeySource::removalOf(combinations).join(QLatin1Char(';')).toUtf8()));
        ++unanswered_;
    }
    if (unanswered_ <= 0)
        finish();
}

void SwayUnbinding::readMessages() {
    buffer_.append(socket_->readAll());
    quint32 type = 0;
    QByteArray payload;
    for (;;) {
        switch (SwayKeySource::takeMessage(buffer_, type, payload)) {
            case SwayKeySource::Read::incomplete:
                return;
            case SwayKeySource::Read::malformed:
                finish();
                return;
            case SwayKeySource::Read::message:
                // Sway answers in order: the unbinding commands are the last ones.
                if (!SwayKeySource::isEvent(type) && --unanswered_ <= 0 && sent_) {
                    finish();
                    return;
                }
                break;
        }
    }
}

void SwayUnbinding::finish() {
    if (!parting().removeOne(this))
        return;
    if (sent_ && unanswered_ <= 0)
        SwayBindingRecord::remove(bindings_.marker);
    limit_.stop();
    socket_->disconnect(this);
    socket_->abort();
    deleteLater();
    if (!parting().isEmpty())
        return;
    const QList<Waiter> waiting = std::exchange(waiters(), {});
    for (const Waiter& waiter : waiting) {
        if (waiter.context)
            waiter.then();
    }
}

void SwayUnbinding::whenAllDone(QObject* context, std::function<void()> then) {
    if (parting().isEmpty())
        then();
    else
        waiters().append({context, std::move(then)});
}

void SwayUnbinding::finishAll(std::chrono::milliseconds limit) {
    if (parting().isEmpty())
        return;
    QEventLoop loop;
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    whenAllDone(&loop, [&loop] { loop.quit(); });
    loop.exec();
}
