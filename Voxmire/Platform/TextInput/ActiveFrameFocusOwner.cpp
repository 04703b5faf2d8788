#include "Platform/TextInput/ActiveFrameFocusOwner.h"

#include <QDBusMessage>
#include <QPointer>

#include <qcoro/qcorotask.h>

namespace {

FocusOwner unknown(const QString& detail) {
    return {FocusOwner::Kind::unknown, {}, std::nullopt, detail, {}};
}

}  // namespace

QCoro::Task<> ActiveFrameFocusOwner::follow(std::shared_ptr<AtspiBus> bus) {
    const QString windowEvents = QStringLiteral("org.a11y.atspi.Event.Window");
    for (const char* event : {"Activate", "Deactivate", "Destroy"})
        bus->connection().connect(QString(), QString(), windowEvents, QString::fromLatin1(event),
                                  this, SLOT(windowEvent(QDBusMessage)));
    for (const char* event : {"window:activate", "window:deactivate", "window:destroy"})
        co_await bus->registerEvent(QString::fromLatin1(event));
}

QCoro::Task<FocusOwner> ActiveFrameFocusOwner::find(std::shared_ptr<AtspiBus> bus) {
    const QPointer<ActiveFrameFocusOwner> self(this);
    AtspiBus::FrameClaims claims = co_await bus->activeFrames();
    if (self)
        self->remember(claims);
    co_return judge(claims);
}

void ActiveFrameFocusOwner::remember(const AtspiBus::FrameClaims& claims) {
    if (claims.status != AtspiBus::Status::answered) {
        claimants_.reset();
        return;
    }
    claimants_ = QSet<QString>(claims.silent.cbegin(), claims.silent.cend());
    for (const AccessibleRef& frame : claims.frames)
        claimants_->insert(frame.service);
}

void ActiveFrameFocusOwner::windowEvent(const QDBusMessage& message) {
    // A window that another connection activates is found at the next question about the
    // focus, which asks every connection afresh.
    if (!claimants_ || claimants_->contains(message.service()))
        Q_EMIT changed();
}

FocusOwner ActiveFrameFocusOwner::judge(const AtspiBus::FrameClaims& claims) {
    const auto named = [&](const QString& service) {
        const qint64 process = claims.processes.value(service);
        return process == 0 ? service : QStringLiteral("process %1 (%2)").arg(process).arg(service);
    };
    if (claims.status != AtspiBus::Status::answered)
        return unknown(QStringLiteral("the accessibility bus did not list its connections"));
    if (claims.frames.size() > 1)
        return unknown(
            QStringLiteral("%1 and %2 both report an active window")
                .arg(named(claims.frames.at(0).service), named(claims.frames.at(1).service)));
    // A silent connection may be the one with the focus.
    if (!claims.silent.isEmpty())
        return unknown(QStringLiteral("%1 did not answer").arg(named(claims.silent.constFirst())));
    if (claims.frames.isEmpty())
        return {FocusOwner::Kind::offBus,
                {},
                std::nullopt,
                QStringLiteral("no application on the accessibility bus has the focus"),
                {}};
    const AccessibleRef frame = claims.frames.constFirst();
    return {FocusOwner::Kind::application, {frame.service}, frame, {}, {}};
}
