/*
 * Speaks to the accessibility bus over one QtDBus connection and turns raw replies into values
 * tagged answered, refused or timedOut. Opening finds the bus address, connects on a worker thread
 * and hands out a shared object. Questions to an element go through call, which sends with a
 * timeout and classifies the reply; helpers in the unnamed namespace then unpack the D-Bus
 * structures. The wider questions (connections, activeWindow, activeFrames) start one request per
 * item before awaiting the first, so slow peers are waited for side by side. processOf remembers
 * the process behind a connection, and nameOwnerChanged forgets it when the name loses its owner.
 */
#include "Platform/TextInput/AtspiBus.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <qcoro/qcorodbuspendingcall.h>

#include "Platform/TextInput/ProcessIdentity.h"
#include "Platform/TextInput/ProcessReader.h"
#include "Support/Async.h"

namespace {

const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString nullPath = QStringLiteral("/org/a11y/atspi/null");
const QString registryService = QStringLiteral("org.a11y.atspi.Registry");
const QString daemonService = QStringLiteral("org.freedesktop.DBus");
const QString daemonPath = QStringLiteral("/org/freedesktop/DBus");
const QString nameOwnerChangedSignal = QStringLiteral("NameOwnerChanged");
const QString nameHasNoOwner = QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner");

constexpr int addressTimeoutMs = 2000;

// Match types of a collection rule.
constexpr int matchAll = 1;
// Asks that none of the listed items be present. With an empty list that holds for any element, so
// collectionRule uses it to leave a criterion open.
constexpr int matchNone = 3;
constexpr quint32 canonicalOrder = 1;

// Only the three error names below count as silence; any other error is a refusal. Callers depend
// on the difference: AtspiAccessibility drops the announcement of an element that refuses, but
// keeps that of one that timed out.
AtspiBus::Status statusOf(const QDBusMessage& reply) {
    if (reply.type() == QDBusMessage::ReplyMessage)
        return AtspiBus::Status::answered;
    static const QStringList unanswered{QStringLiteral("org.freedesktop.DBus.Error.NoReply"),
                                        QStringLiteral("org.freedesktop.DBus.Error.Timeout"),
                                        QStringLiteral("org.freedesktop.DBus.Error.TimedOut")};
    return unanswered.contains(reply.errorName()) ? AtspiBus::Status::timedOut
                                                  : AtspiBus::Status::refused;
}

// An element as a reply names it; none for the protocol's null element.
std::optional<AccessibleRef> readRef(const QVariant& value) {
    // QtDBus leaves a structure it has no registered type for as a QDBusArgument. A reply of any
    // other shape is turned away here, before the unpacking below.
    if (!value.canConvert<QDBusArgument>())
        return std::nullopt;
    // The const matters: on a const QDBusArgument beginStructure reads, while the non-const
    // overload would start writing.
    const QDBusArgument argument = value.value<QDBusArgument>();
    QString service;
    QDBusObjectPath path;
    argument.beginStructure();
    argument >> service >> path;
    argument.endStructure();
    if (service.isEmpty() || path.path() == nullPath)
        return std::nullopt;
    return AccessibleRef{service, path.path()};
}

// Keeps the entries in the order they were sent, which firstMatching relies on when it takes the
// first one.
QList<AccessibleRef> readRefs(const QVariant& value) {
    QList<AccessibleRef> refs;
    const QDBusArgument list = value.value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QString service;
        QDBusObjectPath path;
        list.beginStructure();
        list >> service >> path;
        list.endStructure();
        refs.append({service, path.path()});
    }
    list.endArray();
    return refs;
}

// A collection rule that asks for every state in `states` and every role in `roles` (bit
// sets), and puts no condition on attributes or interfaces.
QDBusArgument collectionRule(quint64 states, const QList<int>& roles) {
    const bool anyRole = roles == QList<int>{0, 0, 0, 0};
    QDBusArgument rule;
    rule.beginStructure();
    // The states go out as two 32-bit words, low word first, the same layout that states() reads.
    // Bits 1 and 33, for example, become {2, 2}. With no state asked for, the match type must
    // switch to matchNone, so that the empty set sets no condition.
    rule << QList<int>{int(states & 0xffffffffu), int(states >> 32)}
         << (states == 0 ? matchNone : matchAll);
    // The attribute map is empty, but its key and value types must still be given, since the
    // signature of the rule is built from them.
    rule.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
    rule.endMap();
    // Members are told apart by position alone: the match type of the attributes, the roles with
    // theirs, the interfaces with theirs, and last the flag that would invert the whole rule.
    rule << matchNone << roles << (anyRole ? matchNone : matchAll) << QStringList() << matchNone
         << false;
    rule.endStructure();
    return rule;
}

// Sets one bit in a 128-bit set held as four 32-bit words. Role 40 lands in word 40 / 32 = 1 at
// bit 40 % 32 = 8, giving {0, 256, 0, 0}. The shift is done unsigned because bit 31 does not fit a
// positive int.
QList<int> roleSet(quint32 role) {
    QList<int> roles{0, 0, 0, 0};
    if (role < 128)
        roles[qsizetype(role / 32)] = int(quint32(1) << (role % 32));
    return roles;
}

// The nodes an introspection lists below its own, as paths below `path`.
QStringList childNodes(const QString& introspection, const QString& path) {
    // The characters D-Bus allows in one element of an object path. A node without a name, or with
    // a longer relative path as its name, is left out.
    static const QRegularExpression element(QStringLiteral("^[A-Za-z0-9_]+$"));
    QStringList paths;
    QXmlStreamReader xml(introspection);
    // The outermost node is at depth 1, so its direct children are at depth 2. If the root lists a
    // node a, which itself lists a node b, then a is taken at depth 2 and b is passed over at
    // depth 3.
    int depth = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement)
            --depth;
        // The order of these tests keeps the count right: depth must grow for each start element,
        // whatever its name, and for no other token. Malformed XML ends the loop, and the names
        // found until then are returned.
        if (token != QXmlStreamReader::StartElement || ++depth != 2 || xml.name() != u"node")
            continue;
        const QString name = xml.attributes().value(QStringLiteral("name")).toString();
        if (element.match(name).hasMatch())
            paths.append(path + QLatin1Char('/') + name);
    }
    return paths;
}

template <typename T>
AtspiBus::Value<T> failed(const AtspiBus::Reply& reply) {
    // Callers also come here with an answered reply that has no arguments. The status then stays
    // answered and the value is the default of T.
    return {reply.status, T{}, reply.error, reply.errorName};
}

QCoro::Task<QString> busAddress() {
    // An address in the environment wins, and the session bus is not asked at all. An empty result
    // means that no address was found, on which open gives up.
    const QString fromEnvironment = qEnvironmentVariable("AT_SPI_BUS_ADDRESS");
    if (!fromEnvironment.isEmpty())
        co_return fromEnvironment;
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusMessage reply =
        co_await QDBusConnection::sessionBus().asyncCall(call, addressTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return QString();
    co_return reply.arguments().constFirst().toString();
}

}  // namespace

AtspiBus::AtspiBus(QDBusConnection connection) : connection_(std::move(connection)) {
    // Subscribed before the first processOf can run, so that no departure is missed for a process
    // remembered later.
    followDepartures(this, SLOT(nameOwnerChanged(QString, QString, QString)));
}

QCoro::Task<std::shared_ptr<AtspiBus>> AtspiBus::open(QString connectionName) {
    const QString address = co_await busAddress();
    if (address.isEmpty())
        co_return std::shared_ptr<AtspiBus>();
    // connectToBus blocks while it connects, so it runs on a worker rather than on the thread that
    // awaits. The lambda holds copies of both strings and does not depend on this frame.
    auto connect = [address, connectionName] {
        return QDBusConnection::connectToBus(address, connectionName);
    };
    QDBusConnection connection = co_await runOnWorker(std::move(connect));
    if (!connection.isConnected())
        co_return std::shared_ptr<AtspiBus>();
    co_return std::make_shared<AtspiBus>(connection);
}

QCoro::Task<std::shared_ptr<AtspiBus>> AtspiBus::openFor(QPointer<QObject> owner,
                                                         QString connectionName) {
    std::shared_ptr<AtspiBus> bus = co_await open(connectionName);
    if (owner)
        co_return bus;
    // The owner went away while the bus was being opened. Its destructor may have disconnected
    // this name before the connection existed, so the name is released here, or the connection
    // would stay registered.
    QDBusConnection::disconnectFromBus(connectionName);
    co_return std::shared_ptr<AtspiBus>();
}

QString AtspiBus::uniqueConnectionName(const QString& prefix) {
    // One counter serves all prefixes, and the value before the increment is used: the first name
    // ends in -0, the next in -1. Names must differ because connectToBus returns the existing
    // connection for a name already in use.
    static QAtomicInt count;
    return QStringLiteral("%1-%2").arg(prefix).arg(count.fetchAndAddOrdered(1));
}

bool AtspiBus::saysGone(const QString& errorName) {
    // Timeouts are left out on purpose: an element that is silent may still be there.
    static const QStringList goneErrors{
        QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
        QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), nameHasNoOwner,
        QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown")};
    return goneErrors.contains(errorName);
}

AccessibleRef AtspiBus::applicationRoot(const QString& service) {
    return {service, rootPath};
}

// The parameters are taken by value because the coroutine outlives the full expression that starts
// it. Tasks are stored and awaited later, as in activeWindow, and references to temporaries would
// dangle by then.
QCoro::Task<AtspiBus::Reply> AtspiBus::call(AccessibleRef target, QString interface, QString method,
                                            QList<QVariant> arguments) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(target.service, target.path, interface, method);
    message.setArguments(arguments);
    const QDBusMessage reply = co_await send(message);
    co_return Reply{statusOf(reply), reply.arguments(), reply.errorMessage(), reply.errorName()};
}

QCoro::Task<QDBusMessage> AtspiBus::send(QDBusMessage message) {
    // A search that the application's end resumed asks nothing more: no answer would come.
    if (QCoreApplication::closingDown())
        co_return message.createErrorReply(QDBusError::Disconnected,
                                           QStringLiteral("the application is quitting"));
    // A call that runs out of time does not throw: it comes back as a NoReply error message, which
    // statusOf reads as timedOut.
    co_return co_await connection_.asyncCall(message, callTimeoutMs);
}

QCoro::Task<AtspiBus::Value<QList<AtspiBus::Connection>>> AtspiBus::connections() {
    const AccessibleRef daemon{daemonService, daemonPath};
    const Reply reply = co_await call(daemon, daemonService, QStringLiteral("ListNames"));
    if (!reply.ok() || reply.arguments.isEmpty())
        co_return failed<QList<Connection>>(reply);
    QStringList services = reply.arguments.constFirst().toStringList();
    // The list holds well-known names beside the unique ones, which start with a colon. Keeping
    // only unique names asks each connection once, however many names it owns, and this program's
    // own connection is skipped.
    services.removeIf([own = connection_.baseService()](const QString& service) {
        return !service.startsWith(u':') || service == own;
    });
    // A QCoro task runs at once up to its first suspension, so filling the vector sends all the
    // questions. The wait is then about that of the slowest answer, not the sum of them all.
    std::vector<QCoro::Task<std::optional<Connection>>> asked;
    for (const QString& service : services)
        asked.push_back(processOf(service));
    QList<Connection> connections;
    for (auto& ask : asked) {
        // A connection that left between the list and the question is not there.
        const std::optional<Connection> connection = co_await ask;
        if (connection)
            connections.append(*connection);
    }
    // The status speaks for the list as a whole. A connection whose process could not be
    // established is still in it, with process 0.
    co_return Value<QList<Connection>>{Status::answered, connections, {}, {}};
}

QCoro::Task<AtspiBus::Value<QList<AccessibleRef>>> AtspiBus::children(AccessibleRef element) {
    const Reply reply = co_await call(element, accessibleInterface, QStringLiteral("GetChildren"));
    if (!reply.ok() || reply.arguments.isEmpty())
        co_return failed<QList<AccessibleRef>>(reply);
    co_return {Status::answered, readRefs(reply.arguments.constFirst()), {}, {}};
}

QCoro::Task<AtspiBus::Value<std::optional<AccessibleRef>>> AtspiBus::childAt(AccessibleRef element,
                                                                             int index) {
    const QList<QVariant> arguments{index};
    const Reply reply =
        co_await call(element, accessibleInterface, QStringLiteral("GetChildAtIndex"), arguments);
    // Some toolkits say so of an index past the end.
    if (reply.errorName == QLatin1String("org.freedesktop.DBus.Error.InvalidArgs"))
        co_return {Status::answered, std::nullopt, {}, {}};
    // The InvalidArgs case has to be handled before this test, which would report it as a refusal.
    if (!reply.ok() || reply.arguments.isEmpty())
        co_return failed<std::optional<AccessibleRef>>(reply);
    // The protocol's null element reads as no value, so both ways of saying that there is no such
    // child end as answered without one.
    co_return {Status::answered, readRef(reply.arguments.constFirst()), {}, {}};
}

// An element that names the null element as its parent gives answered without a value, while a
// failed call keeps its own status. Callers can so tell the top of a tree from a parent that could
// not be read.
QCoro::Task<AtspiBus::Value<std::optional<AccessibleRef>>> AtspiBus::parent(AccessibleRef element) {
    const auto parent = co_await property(element, accessibleInterface, QStringLiteral("Parent"));
    if (!parent.ok())
        co_return {parent.status, std::nullopt, parent.error, parent.errorName};
    co_return {Status::answered, readRef(parent.value), {}, {}};
}

// Lists what the service exports one level below the path, taken from D-Bus introspection and not
// from the accessible tree. A path in the result need not be an accessible element.
QCoro::Task<AtspiBus::Value<QStringList>> AtspiBus::objectsBelow(QString service, QString path) {
    // Named before the await: g++ 12 mishandles a braced list inside one.
    const AccessibleRef node{service, path};
    const Reply reply = co_await call(node, QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                      QStringLiteral("Introspect"));
    if (!reply.ok() || reply.arguments.isEmpty())
        co_return failed<QStringList>(reply);
    co_return {Status::answered, childNodes(reply.arguments.constFirst().toString(), path), {}, {}};
}

QCoro::Task<AtspiBus::Value<quint64>> AtspiBus::states(AccessibleRef element) {
    const Reply reply = co_await call(element, accessibleInterface, QStringLiteral("GetState"));
    if (!reply.ok() || reply.arguments.isEmpty())
        co_return failed<quint64>(reply);
    // Two 32-bit words, low word first: {2, 2} becomes 0x200000002. A missing word reads as 0, so
    // a shorter list means that those states are not set.
    const auto words = qdbus_cast<QList<uint>>(reply.arguments.constFirst());
    quint64 bits = words.value(0);
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined.
    bits |= quint64(words.value(1)) << 32;
    co_return {Status::answered, bits, {}, {}};
}

QCoro::Task<AtspiBus::Value<quint32>> AtspiBus::role(AccessibleRef element) {
    const Reply reply = co_await call(element, accessibleInterface, QStringLiteral("GetRole"));
    if (!reply.ok() || reply.arguments.isEmpty())
        co_return failed<quint32>(reply);
    co_return {Status::answered, reply.arguments.constFirst().toUInt(), {}, {}};
}

QCoro::Task<AtspiBus::Value<QString>> AtspiBus::roleName(AccessibleRef element) {
    const Reply reply = co_await call(element, accessibleInterface, QStringLiteral("GetRoleName"));
    if (!reply.ok() || reply.arguments.isEmpty())
        co_return failed<QString>(reply);
    co_return {Status::answered, reply.arguments.constFirst().toString(), {}, {}};
}

QCoro::Task<AtspiBus::Value<std::optional<AccessibleRef>>> AtspiBus::firstMatch(AccessibleRef root,
                                                                                quint64 states) {
    // Named before the await: g++ 12 mishandles a braced list inside one.
    const QList<int> anyRole{0, 0, 0, 0};
    co_return co_await firstMatching(root, collectionRule(states, anyRole));
}

QCoro::Task<AtspiBus::Value<std::optional<AccessibleRef>>> AtspiBus::firstOfRole(AccessibleRef root,
                                                                                 quint32 role) {
    // States of 0 put no condition on the states, so the role alone decides.
    co_return co_await firstMatching(root, collectionRule(0, roleSet(role)));
}

QCoro::Task<AtspiBus::Value<std::optional<AccessibleRef>>> AtspiBus::firstMatching(
    AccessibleRef root, QDBusArgument rule) {
    // Arguments are named before the await: g++ 12 mishandles a braced list inside one.
    const QList<QVariant> arguments{QVariant::fromValue(rule), canonicalOrder, 1, true};
    const Reply reply = co_await call(root, QStringLiteral("org.a11y.atspi.Collection"),
                                      QStringLiteral("GetMatches"), arguments);
    if (!reply.ok() || reply.arguments.isEmpty())
        co_return failed<std::optional<AccessibleRef>>(reply);
    const QList<AccessibleRef> matches = readRefs(reply.arguments.constFirst());
    // No match is an answer without a value. An element that does not offer the Collection
    // interface gives an error instead, so callers can tell the two apart.
    std::optional<AccessibleRef> first;
    if (!matches.isEmpty())
        first = matches.constFirst();
    co_return {Status::answered, first, {}, {}};
}

QCoro::Task<AtspiBus::Value<QVariant>> AtspiBus::property(AccessibleRef element, QString interface,
                                                          QString name) {
    const QList<QVariant> arguments{interface, name};
    const Reply reply = co_await call(element, QStringLiteral("org.freedesktop.DBus.Properties"),
                                      QStringLiteral("Get"), arguments);
    if (!reply.ok() || reply.arguments.isEmpty())
        co_return failed<QVariant>(reply);
    // Get wraps the property in a D-Bus variant, which is taken off here. A structure inside is
    // still a QDBusArgument, the form that readRef expects from parent.
    co_return {
        Status::answered, reply.arguments.constFirst().value<QDBusVariant>().variant(), {}, {}};
}

QCoro::Task<AtspiBus::Value<std::optional<AccessibleRef>>> AtspiBus::activeWindow(
    AccessibleRef application) {
    using Found = Value<std::optional<AccessibleRef>>;
    const auto windows = co_await children(application);
    if (!windows.ok())
        co_return Found{windows.status, std::nullopt, windows.error, windows.errorName};
    std::vector<QCoro::Task<Value<quint64>>> asked;
    for (const AccessibleRef& window : windows.value)
        asked.push_back(states(window));
    Found found{Status::answered, std::nullopt, {}, {}};
    // The loop goes on after an active window is found, because a later window that timed out must
    // still mark the result. With windows A (silent) and B (active) the result is timedOut with B
    // as its value. The first active window wins, and one that refuses is passed over.
    for (qsizetype i = 0; i < windows.value.size(); ++i) {
        const auto state = co_await asked[size_t(i)];
        if (state.status == Status::timedOut)
            found.status = Status::timedOut;
        else if (state.ok() && has(state.value, active) && !found.value)
            found.value = windows.value.at(i);
    }
    co_return found;
}

QCoro::Task<AtspiBus::FrameClaims> AtspiBus::activeFrames() {
    const auto connections = co_await this->connections();
    // If the connections could not be listed, their list is empty and both loops do nothing: the
    // claims then carry only the failed status.
    FrameClaims claims{connections.status, {}, {}, {}};
    std::vector<QCoro::Task<Value<std::optional<AccessibleRef>>>> asked;
    for (const Connection& connection : connections.value)
        asked.push_back(activeWindow(applicationRoot(connection.service)));
    for (qsizetype i = 0; i < connections.value.size(); ++i) {
        const Connection& connection = connections.value.at(i);
        // Recorded before the answer is looked at, so the process is known for silent connections
        // as well. One that refuses, or shows no active window, appears only here.
        claims.processes.insert(connection.service, connection.process);
        const auto answer = co_await asked[size_t(i)];
        // A connection speaks for its own windows only (the registry lists everyone's).
        if (answer.status == Status::timedOut)
            claims.silent.append(connection.service);
        else if (answer.value && answer.value->service == connection.service)
            claims.frames.append(*answer.value);
    }
    co_return claims;
}

QCoro::Task<std::optional<AtspiBus::Connection>> AtspiBus::processOf(QString service) {
    if (const auto known = processes_.constFind(service); known != processes_.constEnd()) {
        const Connection remembered = *known;
        co_return remembered;
    }
    // Marks the question as open across the awaits below. nameOwnerChanged removes the mark if the
    // connection leaves meanwhile, and the late answer is then not stored, as no further departure
    // would clear it. When two lookups of one service overlap, the first to finish takes the mark
    // and stores.
    asking_.insert(service);
    // The connection is there from now on at the latest.
    const qint64 seenAt = ProcessIdentity::ticksSinceBoot();
    QDBusMessage call = QDBusMessage::createMethodCall(daemonService, daemonPath, daemonService,
                                                       QStringLiteral("GetConnectionCredentials"));
    call.setArguments({service});
    const QDBusMessage reply = co_await send(call);
    // Starts out as a connection whose process is unknown (0). Only the daemon's word that the
    // name has no owner turns it into none; any other failure leaves it at 0, so the connection
    // still counts.
    std::optional<Connection> connection = Connection{service, 0, 0};
    if (reply.errorName() == nameHasNoOwner) {
        connection.reset();
    } else if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        const auto credentials = qdbus_cast<QVariantMap>(reply.arguments().constFirst());
        // A missing entry reads as 0, and the process is then not looked up.
        const qint64 pid = credentials.value(QStringLiteral("ProcessID")).toLongLong();
        const auto handle =
            credentials.value(QStringLiteral("ProcessFD")).value<QDBusUnixFileDescriptor>();
        // The copy of the handle keeps the descriptor open for as long as the lambda lives.
        // Without a valid one, -1 is passed and the check has only the process id and the time to
        // go by.
        auto vouch = [pid, handle, seenAt] {
            return ProcessIdentity::startOfMaker(
                pid, handle.isValid() ? handle.fileDescriptor() : -1, seenAt);
        };
        std::optional<qint64> started;
        if (pid > 0)
            started = co_await ProcessReader::within(std::move(vouch));
        // The process id is taken over only together with a start time. Without one the connection
        // keeps process 0.
        if (started)
            connection = Connection{service, pid, *started};
    }
    // Remembered only while the connection is still there: its departure forgets it.
    if (asking_.remove(service) && connection && connection->process != 0)
        processes_.insert(service, *connection);
    // A connection with process 0 is returned but not remembered, so the next call asks the daemon
    // again.
    co_return connection;
}

void AtspiBus::nameOwnerChanged(const QString& name, const QString&, const QString& newOwner) {
    // A new owner means that the name appeared or changed hands, not that it left.
    if (!newOwner.isEmpty())
        return;
    processes_.remove(name);
    asking_.remove(name);
}

// The slot is matched by its text at run time, so it must be a SLOT() string for a declared slot
// taking three QStrings. Arrivals are delivered too: each receiver checks for an empty new owner
// itself.
void AtspiBus::followDepartures(QObject* receiver, const char* slot) {
    connection_.connect(daemonService, daemonPath, daemonService, nameOwnerChangedSignal, receiver,
                        slot);
}

// Tells the registry that this client wants the event. Receiving it also takes a signal connection
// on the bus, which AtspiAccessibility::open makes before it calls this.
QCoro::Task<AtspiBus::Reply> AtspiBus::registerEvent(QString event) {
    const AccessibleRef registry{registryService, QStringLiteral("/org/a11y/atspi/registry")};
    const QList<QVariant> arguments{event, QStringList(), QString()};
    co_return co_await call(registry, QStringLiteral("org.a11y.atspi.Registry"),
                            QStringLiteral("RegisterEvent"), arguments);
}
