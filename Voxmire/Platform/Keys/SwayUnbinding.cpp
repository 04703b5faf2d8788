#include "Platform/Keys/SwayUnbinding.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QList>
#include <QLocalSocket>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent>

#include "Platform/Keys/SwayBindingRecord.h"
#include "Platform/Keys/SwayKeySource.h"
#include "Platform/Keys/SwayQuery.h"
#include "Platform/Keys/SwayUserBindings.h"
#include "Platform/Log.h"

namespace {

// Reading the user's configuration again: nothing waits for the removal, so sway is given
// longer than at the install.
constexpr std::chrono::seconds readLimit{3};
// A local socket to the compositor: its answers come at once unless it hangs.
constexpr std::chrono::seconds answerLimit = readLimit + std::chrono::seconds(2);

// Threads never waited for: the pool is never destroyed, so quitting joins no read of a sway
// that does not answer.
QThreadPool& readers() {
    static QThreadPool* const pool = new QThreadPool;
    return *pool;
}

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

// The combinations of `bindings` that may go, or why none may: what the configuration binds
// is the user's. Sway sent nothing, and any of them may be. Sway sent it but not every file
// it includes could be followed: the part read decides for the combinations it binds, and
// the rest go. The install bound them only over a configuration read whole that bound none
// of them, and a binding of the user's on one can come only with a reload, which took ours
// away; kept, they would hold the keys from every program for as long as the files stay
// out of reach.
Result<QStringList, QString> oursOf(const SwayUnbinding::Bindings& bindings) {
    const auto config =
        SwayQuery::configText(bindings.socketPath, QDeadlineTimer(readLimit), readLimit);
    if (!config && !config.error().answered)
        return fail(config.error().why);
    if (!config)
        qCWarning(lcHotkey).noquote()
            << QStringLiteral(
                   "your sway configuration could not be read whole (%1): of our "
                   "key bindings, those the part read binds stay yours")
                   .arg(config.error().why);
    const SwayUserBindings user(config ? config.value() : config.error().read);
    QStringList ours;
    for (const QString& combination : bindings.combinations) {
        if (!user.binds(combination))
            ours << combination;
    }
    return ours;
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
        unbind(QStringList());
        return;
    }
    auto* watcher = new QFutureWatcher<Result<QStringList, QString>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        unbind(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(&readers(), oursOf, bindings_));
}

void SwayUnbinding::unbind(const Result<QStringList, QString>& ours) {
    if (!parting().contains(this))
        return;
    if (!ours) {
        qCWarning(lcHotkey).noquote()
            << QStringLiteral(
                   "our sway key bindings stay in place (%1): your sway configuration could not "
                   "be read (%2), and any of them may be yours; they go once it is read")
                   .arg(bindings_.combinations.join(QStringLiteral(", ")), ours.error());
        removal_ = Removal::withheld;
    } else {
        if (ours.value().size() < bindings_.combinations.size())
            qCInfo(lcHotkey).noquote()
                << "your sway configuration binds some of our keys now; they stay yours";
        send(ours.value());
    }
    if (unanswered_ <= 0)
        finish();
}

void SwayUnbinding::send(const QStringList& combinations) {
    removal_ = Removal::sent;
    if (combinations.isEmpty())
        return;
    socket_->write(SwayKeySource::message(
        SwayQuery::runCommand,
        SwayKeySource::removalOf(combinations).join(QLatin1Char(';')).toUtf8()));
    ++unanswered_;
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
                if (!SwayKeySource::isEvent(type) && --unanswered_ <= 0 &&
                    removal_ != Removal::pending) {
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
    // A removal with nothing to take away leaves the record to the one that had.
    if (removal_ == Removal::sent && unanswered_ <= 0 && !bindings_.combinations.isEmpty())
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
