#include "Platform/TextInput/AtspiAccessibility.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <algorithm>

#include <qcoro/qcorodbuspendingcall.h>

#include "Platform/TextInput/AtspiBus.h"
#include "Platform/TextInput/AtspiFocusSearch.h"
#include "Platform/TextInput/AtspiText.h"

namespace {

using Status = AtspiBus::Status;
using Outcome = FocusLookup::Outcome;

FocusLookup offBus(const QString& detail) {
    return {Outcome::offBus, {}, detail};
}

FocusLookup unreadable(const QString& detail) {
    return {Outcome::unreadable, {}, detail};
}

bool holdsFocus(quint64 states) {
    return AtspiBus::has(states, AtspiBus::focused) && !AtspiBus::has(states, AtspiBus::defunct);
}

// An announced element is taken at its word only while it is a field that holds the focus.
// Anything else may be a part of another window that keeps a focus it lost long ago (a
// browser's chrome, after another program's keyboard grab, says its panel is focused while
// the keys go to the page): the owner's window is searched then.
bool answersForItself(quint64 states) {
    return holdsFocus(states) && AtspiBus::has(states, AtspiBus::editable);
}

}  // namespace

AtspiAccessibility::AtspiAccessibility(AtspiFocusOwner* owner, QObject* parent)
    : QObject(parent),
      connectionName_(AtspiBus::uniqueConnectionName(QStringLiteral("voxmire-accessibility"))),
      owner_(owner),
      bus_(startTask([self = QPointer<AtspiAccessibility>(this), name = connectionName_] {
          return open(self, name);
      })) {
    owner_->setParent(this);
    connect(owner_, &AtspiFocusOwner::changed, this, &AtspiAccessibility::ownerChanged);
    refreshTimer_.setSingleShot(true);
    connect(&refreshTimer_, &QTimer::timeout, this, [this] {
        startTask([self = QPointer<AtspiAccessibility>(this)] { return refreshOwner(self); });
    });
}

AtspiAccessibility::~AtspiAccessibility() {
    QDBusConnection::disconnectFromBus(connectionName_);
}

QCoro::Task<std::shared_ptr<AtspiBus>> AtspiAccessibility::open(QPointer<AtspiAccessibility> self,
                                                                QString name) {
    std::shared_ptr<AtspiBus> bus = co_await AtspiBus::openFor(self.data(), name);
    if (!bus)
        co_return bus;
    // Applications announce focus changes only while someone listens for them.
    bus->connection().connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"),
                              QStringLiteral("StateChanged"), {QStringLiteral("focused")},
                              QString(), self.data(), SLOT(stateChanged(QDBusMessage)));
    bus->followDepartures(self.data(), SLOT(nameOwnerChanged(QString, QString, QString)));
    // A window that closes or loses the focus takes its application's focused element with
    // it: not every toolkit announces that the element lost the focus.
    const QString windowEvents = QStringLiteral("org.a11y.atspi.Event.Window");
    for (const char* event : {"Deactivate", "Destroy"})
        bus->connection().connect(QString(), QString(), windowEvents, QString::fromLatin1(event),
                                  self.data(), SLOT(windowLeft(QDBusMessage)));
    co_await bus->registerEvent(QStringLiteral("object:state-changed:focused"));
    for (const char* event : {"window:deactivate", "window:destroy"}) {
        if (!self)
            co_return bus;
        co_await bus->registerEvent(QString::fromLatin1(event));
    }
    if (!self)
        co_return bus;
    co_await self->owner_->follow(bus);
    self->scheduleRefresh();
    co_return bus;
}

void AtspiAccessibility::stateChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || arguments.at(0).toString() != QLatin1String("focused"))
        return;
    const AccessibleRef element{message.service(), message.path()};
    if (arguments.at(1).toInt() != 0) {
        announced_.insert(element.service, element);
        checks_.insert(element.service,
                       startTask([self = QPointer<AtspiAccessibility>(this), element] {
                           return checkAnnouncement(self, element);
                       }));
    } else if (announced_.value(element.service) == element) {
        announced_.remove(element.service);
    }
}

QCoro::Task<> AtspiAccessibility::checkAnnouncement(QPointer<AtspiAccessibility> self,
                                                    AccessibleRef element) {
    if (!self)
        co_return;
    const std::shared_ptr<AtspiBus> bus = co_await self->bus_.value();
    if (!self || !bus)
        co_return;
    const auto states = co_await bus->states(element);
    // An element that does not answer in time keeps its word; one that is gone, or is no
    // field, does not.
    const bool denied = states.status == Status::refused ||
                        (states.status == Status::answered && !answersForItself(states.value));
    if (self && denied && self->announced_.value(element.service) == element)
        self->announced_.remove(element.service);
}

QCoro::Task<> AtspiAccessibility::announcementsChecked() {
    const QPointer<AtspiAccessibility> self(this);
    // Announcements that come in meanwhile are waited for as well, though not for longer than
    // two calls may take: a client that announces without pause is not waited out, and what
    // is still unchecked then counts as it stands.
    const QDeadlineTimer deadline(2 * AtspiBus::callTimeoutMs);
    for (;;) {
        if (!self || deadline.hasExpired())
            co_return;
        const auto pending =
            std::find_if(self->checks_.cbegin(), self->checks_.cend(),
                         [](const SharedResult<void>& check) { return !check.isReady(); });
        if (pending == self->checks_.cend())
            co_return;
        const SharedResult<void> check = *pending;
        co_await check.value();
    }
}

void AtspiAccessibility::nameOwnerChanged(const QString& name, const QString&,
                                          const QString& newOwner) {
    if (!newOwner.isEmpty() || !name.startsWith(u':'))
        return;
    // An application that left takes its focus and its windows with it.
    announced_.remove(name);
    checks_.remove(name);
    ownerChanged();
}

void AtspiAccessibility::windowLeft(const QDBusMessage& message) {
    announced_.remove(message.service());
    // Another connection's windows do not change who owns the active one (the rule follows
    // what does); any client can send these events without pause, also while the owner is
    // looked for again.
    if (!lastFound_ || lastFound_->isOwner(message.service()))
        ownerChanged();
}

void AtspiAccessibility::ownerChanged() {
    ++ownerChanges_;
    knownOwner_.reset();
    scheduleRefresh();
}

void AtspiAccessibility::scheduleRefresh() {
    // A refresh under way looks again when it ends. Changes come in bursts, and any client of
    // the bus can make window events: the owner is looked for at most once per spacing (on a
    // timer of ours, so that nothing waits on after this object is gone).
    if (refreshing_ || refreshTimer_.isActive())
        return;
    const qint64 since = lastRefresh_.isValid() ? lastRefresh_.elapsed() : refreshSpacing.count();
    refreshTimer_.start(
        std::chrono::milliseconds(std::max<qint64>(0, refreshSpacing.count() - since)));
}

QCoro::Task<> AtspiAccessibility::refreshOwner(QPointer<AtspiAccessibility> self) {
    if (!self || self->refreshing_)
        co_return;
    self->refreshing_ = true;
    const std::shared_ptr<AtspiBus> bus = co_await self->bus_.value();
    if (!self)
        co_return;
    if (!bus) {
        self->refreshing_ = false;
        co_return;
    }
    self->lastRefresh_.start();
    const quint64 changes = self->ownerChanges_;
    co_await self->findOwner(bus);
    if (!self)
        co_return;
    self->refreshing_ = false;
    if (changes != self->ownerChanges_)
        self->scheduleRefresh();
}

QCoro::Task<FocusOwner> AtspiAccessibility::findOwner(std::shared_ptr<AtspiBus> bus) {
    const QPointer<AtspiAccessibility> self(this);
    const quint64 changes = ownerChanges_;
    FocusOwner owner = co_await owner_->find(bus);
    if (self)
        self->lastFound_ = owner;
    if (self && changes == self->ownerChanges_)
        self->knownOwner_ = owner;
    co_return owner;
}

std::optional<AccessibleRef> AtspiAccessibility::knownFocus() const {
    // A change already reported forgets the owner (through ownerChanged) before it is used.
    owner_->catchUp();
    if (!knownOwner_)
        return std::nullopt;
    for (const QString& service : knownOwner_->services) {
        if (const auto announced = announced_.constFind(service); announced != announced_.cend())
            return *announced;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<FocusLookup>> AtspiAccessibility::announcedFocus(
    std::shared_ptr<AtspiBus> bus, FocusOwner owner, Detail detail) {
    for (const QString& service : owner.services) {
        const auto found = announced_.constFind(service);
        if (found == announced_.cend())
            continue;
        const AccessibleRef known = *found;
        const auto states = co_await bus->states(known);
        if (states.status == Status::timedOut)
            co_return unreadable(QStringLiteral("the focused element did not answer"));
        if (states.ok() && answersForItself(states.value))
            co_return co_await AtspiFocusSearch::describe(bus, known, states.value, detail);
        // Announced for a window that has lost the focus since without saying so, or no field.
        if (announced_.value(service) == known)
            announced_.remove(service);
    }
    co_return std::nullopt;
}

QCoro::Task<FocusLookup> AtspiAccessibility::focusedElement(Detail detail) {
    const std::shared_ptr<AtspiBus> bus = co_await bus_.value();
    if (!bus)
        co_return offBus(QStringLiteral("no accessibility bus"));
    const FocusOwner owner = co_await findOwner(bus);
    switch (owner.kind) {
        case FocusOwner::Kind::unknown:
            co_return unreadable(QStringLiteral("the active window's owner is unknown: ") +
                                 owner.detail);
        case FocusOwner::Kind::offBus:
            co_return offBus(owner.detail);
        case FocusOwner::Kind::application:
            break;
    }
    // The announced element, while it still has the focus, needs no search.
    if (std::optional<FocusLookup> announced = co_await announcedFocus(bus, owner, detail))
        co_return *announced;
    co_return co_await AtspiFocusSearch::inOwner(bus, owner, detail);
}

QCoro::Task<Accessibility::WriteResult> AtspiAccessibility::replaceSelection(AccessibleRef element,
                                                                             QString text) {
    const std::shared_ptr<AtspiBus> bus = co_await bus_.value();
    if (!bus)
        co_return WriteResult{WriteOutcome::noFocusedElement,
                              QStringLiteral("no accessibility bus")};
    co_return co_await AtspiText::replaceSelection(*bus, element, text);
}

QCoro::Task<FocusLookup::PasswordCheck> AtspiAccessibility::passwordCheck(AccessibleRef element) {
    const std::shared_ptr<AtspiBus> bus = co_await bus_.value();
    if (!bus)
        co_return FocusLookup::PasswordCheck::unknown;
    co_return co_await AtspiText::passwordCheck(*bus, element);
}

QCoro::Task<std::optional<Accessibility::TextRange>> AtspiAccessibility::selectedTextRange(
    AccessibleRef element) {
    const std::shared_ptr<AtspiBus> bus = co_await bus_.value();
    if (!bus)
        co_return std::nullopt;
    co_return co_await AtspiText::selectedTextRange(*bus, element);
}

QCoro::Task<std::optional<int>> AtspiAccessibility::characterCount(AccessibleRef element) {
    const std::shared_ptr<AtspiBus> bus = co_await bus_.value();
    if (!bus)
        co_return std::nullopt;
    co_return co_await AtspiText::characterCount(*bus, element);
}

QCoro::Task<std::optional<QString>> AtspiAccessibility::stringForRange(AccessibleRef element,
                                                                       TextRange range) {
    const std::shared_ptr<AtspiBus> bus = co_await bus_.value();
    if (!bus)
        co_return std::nullopt;
    co_return co_await AtspiText::stringForRange(*bus, element, range);
}
