#include "Platform/TextInput/AtspiWorkspace.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>

#include "Platform/TextInput/ActiveFrameFocusOwner.h"
#include "Platform/TextInput/ProcessIdentity.h"
#include "Platform/TextInput/ProcessReader.h"

namespace {

const QString windowEvents = QStringLiteral("org.a11y.atspi.Event.Window");

QString keyOf(const AccessibleRef& ref) {
    return ref.service + QLatin1Char(' ') + ref.path;
}

}  // namespace

AtspiWorkspace::AtspiWorkspace(AtspiFocusOwner* owner, QObject* parent)
    : Workspace(parent),
      owner_(owner),
      connectionName_(AtspiBus::uniqueConnectionName(QStringLiteral("voxmire-workspace"))),
      bus_(startTask([self = QPointer<AtspiWorkspace>(this), name = connectionName_] {
          return open(self, name);
      })) {
    if (owner_)
        owner_->setParent(this);
}

AtspiWorkspace::~AtspiWorkspace() {
    QDBusConnection::disconnectFromBus(connectionName_);
}

QCoro::Task<std::shared_ptr<AtspiBus>> AtspiWorkspace::open(QPointer<AtspiWorkspace> self,
                                                            QString name) {
    std::shared_ptr<AtspiBus> bus = co_await AtspiBus::openFor(self.data(), name);
    if (!bus)
        co_return bus;
    QDBusConnection& connection = bus->connection();
    for (const char* event : {"Activate", "Deactivate", "Destroy"})
        connection.connect(QString(), QString(), windowEvents, QString::fromLatin1(event),
                           self.data(), SLOT(windowEvent()));
    bus->followDepartures(self.data(), SLOT(nameOwnerChanged(QString, QString, QString)));
    for (const char* event : {"window:activate", "window:deactivate", "window:destroy"})
        co_await bus->registerEvent(QString::fromLatin1(event));
    if (!self)
        co_return bus;
    // The display server may move the focus to another window without any window event on the
    // bus (a window that announces nothing, or announces it before the server has moved it).
    if (self->owner_) {
        connect(self->owner_, &AtspiFocusOwner::changed, self, &AtspiWorkspace::windowEvent);
        co_await self->owner_->follow(bus);
    }
    if (self)
        self->windowEvent();
    co_return bus;
}

void AtspiWorkspace::windowEvent() {
    ++changes_;
    startTask([self = QPointer<AtspiWorkspace>(this)] { return update(self); });
}

void AtspiWorkspace::nameOwnerChanged(const QString& name, const QString&,
                                      const QString& newOwner) {
    if (!newOwner.isEmpty() || !name.startsWith(u':'))
        return;
    if (active_ && active_->window.service == name)
        active_.reset();
    windowEvent();
}

QCoro::Task<> AtspiWorkspace::update(QPointer<AtspiWorkspace> self) {
    if (!self || self->updating_)
        co_return;
    self->updating_ = true;
    const std::shared_ptr<AtspiBus> bus = co_await self->bus_.value();
    quint64 changes = 0;
    do {
        if (!self || !bus)
            break;
        changes = self->changes_;
        const Seen seen = co_await look(self, bus);
        if (self)
            self->apply(seen);
    } while (self && changes != self->changes_);
    if (self)
        self->updating_ = false;
}

QCoro::Task<AtspiWorkspace::Seen> AtspiWorkspace::look(QPointer<AtspiWorkspace> self,
                                                       std::shared_ptr<AtspiBus> bus) {
    AtspiBus::FrameClaims claims = co_await bus->activeFrames();
    Seen seen;
    QList<AccessibleRef> others;
    for (const AccessibleRef& frame : claims.frames) {
        const std::optional<AtspiBus::Connection> connection =
            co_await bus->processOf(frame.service);
        if (connection && connection->process == QCoreApplication::applicationPid())
            seen.ours = true;
        else
            others.append(frame);
    }
    claims.frames = others;
    QString appId;
    if (self && self->owner_) {
        const FocusOwner byProcess = co_await self->owner_->find(bus);
        appId = byProcess.appId;
        const auto outside = [&](const auto& claim) { return !byProcess.isOwner(claim); };
        claims.frames.removeIf([&](const AccessibleRef& frame) { return outside(frame.service); });
        claims.silent.removeIf(outside);
    }
    seen.owner = ActiveFrameFocusOwner::judge(claims);
    if (seen.owner.kind == FocusOwner::Kind::application)
        seen.application = co_await applicationOf(self, bus, seen.owner.frame->service, appId);
    co_return seen;
}

void AtspiWorkspace::apply(const Seen& seen) {
    switch (seen.owner.kind) {
        case FocusOwner::Kind::application:
            if (seen.application)
                setActive(*seen.owner.frame, *seen.application);
            break;
        case FocusOwner::Kind::offBus:
            // Our own window took the focus: the application before it stays frontmost.
            if (seen.ours && current())
                deactivated_.invalidate();
            else if (!seen.ours && !deactivated_.isValid())
                deactivated_.start();
            break;
        case FocusOwner::Kind::unknown:
            active_.reset();
            break;
    }
}

QCoro::Task<std::optional<RunningApplication>> AtspiWorkspace::applicationOf(
    QPointer<AtspiWorkspace> self, std::shared_ptr<AtspiBus> bus, QString service, QString appId) {
    const std::optional<AtspiBus::Connection> connection = co_await bus->processOf(service);
    if (!connection || connection->started == 0)
        co_return std::nullopt;
    const qint64 pid = connection->process;
    const ProcessIdentity identity = co_await ProcessReader::identity(pid);
    // An application that cannot be looked at, or is another process by now, is not named.
    if (identity.seen != ProcessIdentity::Seen::known || identity.started != connection->started)
        co_return std::nullopt;
    if (!self)
        co_return std::nullopt;
    // Known by its sandbox, else by the name the display server gives its window (as every
    // other list of the session knows it), else by its program; never by the name it gives
    // itself on the bus.
    DesktopEntries& entries = self->desktopEntries_;
    QString id;
    if (!identity.sandboxApplication.isEmpty())
        id = entries.idForAppId(identity.sandboxApplication);
    else if (!appId.isEmpty())
        id = entries.idForAppId(appId);
    else
        id = entries.idForWindowClass(identity.executable, identity.executable);
    co_return RunningApplication{id, entries.displayName(id).value_or(identity.program()), pid};
}

void AtspiWorkspace::setActive(const AccessibleRef& window, const RunningApplication& application) {
    const bool changed = !current() || current()->application != application;
    quint64& id = windowIds_[keyOf(window)];
    if (id == 0)
        id = windowIdBit | quint64(windowIds_.size());
    active_ = Active{window, id, application};
    deactivated_.invalidate();
    if (changed)
        emit applicationActivated(application);
}

const AtspiWorkspace::Active* AtspiWorkspace::current() const {
    if (!active_ || (deactivated_.isValid() && deactivated_.elapsed() >= noneBridge.count()))
        return nullptr;
    return &*active_;
}

std::optional<RunningApplication> AtspiWorkspace::frontmostApplication() {
    if (const Active* active = current())
        return active->application;
    return std::nullopt;
}

WindowFocus AtspiWorkspace::windowFocus() {
    const Active* active = current();
    // The keyboard focus is in the active window.
    return active ? WindowFocus{active->id, active->id} : WindowFocus{};
}
