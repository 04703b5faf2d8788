#include "Platform/TextInput/SwayFocusOwner.h"

#include <QLocalSocket>

#include "Platform/Keys/SwayKeySource.h"
#include "Platform/Keys/SwayQuery.h"
#include "Support/Async.h"

namespace {

constexpr quint32 subscribe = 2;

}  // namespace

SwayFocusOwner::SwayFocusOwner(QString socketPath, QObject* parent)
    : ProcessFocusOwner(parent), socketPath_(std::move(socketPath)) {}

QCoro::Task<> SwayFocusOwner::follow(std::shared_ptr<AtspiBus>) {
    if (events_)
        co_return;
    events_ = new QLocalSocket(this);
    connect(events_, &QLocalSocket::readyRead, this, &SwayFocusOwner::readEvents);
    events_->connectToServer(socketPath_);
    events_->write(SwayKeySource::message(subscribe, QByteArrayLiteral(R"(["window"])")));
}

void SwayFocusOwner::readEvents() {
    buffer_.append(events_->readAll());
    quint32 type = 0;
    QByteArray payload;
    bool changed = false;
    for (;;) {
        const SwayKeySource::Read read = SwayKeySource::takeMessage(buffer_, type, payload);
        if (read == SwayKeySource::Read::malformed) {
            // The events cannot be told apart any more: each question asks sway afresh.
            events_->abort();
            buffer_.clear();
            changed = true;
        }
        if (read != SwayKeySource::Read::message)
            break;
        changed |= SwayKeySource::isEvent(type);
    }
    if (changed)
        Q_EMIT this->changed();
}

QCoro::Task<ProcessFocusOwner::ActiveProcess> SwayFocusOwner::activeProcess() {
    auto ask = [socket = socketPath_] { return SwayQuery::focusedView(socket); };
    const SwayQuery::View view = co_await runOnWorker(std::move(ask));
    if (view.process == 0)
        co_return ActiveProcess{0, QStringLiteral("sway names no process of a focused window"), {}};
    co_return ActiveProcess{view.process, {}, view.appId};
}
