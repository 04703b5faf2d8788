#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariant>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "Platform/TextInput/Accessibility.h"

// The calls of the AT-SPI protocol that the accessibility layer makes, sent on its own
// connection to the accessibility bus and awaited, each bounded by a timeout.
class AtspiBus : public QObject {
    Q_OBJECT
public:
    // Bits of an element's state set.
    enum State : int { active = 1, defunct = 6, editable = 7, focused = 12 };
    static constexpr quint32 passwordTextRole = 40;
    static constexpr quint32 documentWebRole = 95;

    // How a call ended: answered; not answered in time (the application may be busy or
    // hung); or refused (the element or application is gone, or does not offer the call).
    enum class Status { answered, timedOut, refused };
    struct Reply {
        Status status = Status::refused;
        QList<QVariant> arguments;
        QString error;
        // The error's name: a refusal says why.
        QString errorName;

        bool ok() const { return status == Status::answered; }
    };
    template <typename T>
    struct Value {
        Status status = Status::refused;
        T value{};
        QString error;
        QString errorName;

        bool ok() const { return status == Status::answered; }
        // Refused because the element, or its application, is no longer there.
        bool gone() const { return status == Status::refused && saysGone(errorName); }
        // Neither an answer nor word that the element is gone: nothing can be told from it.
        bool unanswered() const {
            return status == Status::timedOut || (status == Status::refused && !gone());
        }
    };

    // A connection to the bus as the bus daemon lists it, with its process as the daemon
    // knows it (0 where it cannot tell).
    struct Connection {
        QString service;
        qint64 process = 0;
        // When that process started (ProcessIdentity::started); 0 where the process that made
        // the connection has ended, and the id may name another process since.
        qint64 started = 0;
    };

    // What the connections on the bus say of their windows: the frame each reports in the
    // active state (the first, where one reports more), and those that did not answer in time.
    struct FrameClaims {
        // How the bus daemon answered for its connections.
        Status status = Status::refused;
        QList<AccessibleRef> frames;
        QStringList silent;
        // The process behind each connection that was asked.
        QHash<QString, qint64> processes;
    };

    static constexpr int callTimeoutMs = 500;

    explicit AtspiBus(QDBusConnection connection);
    // A connection of this name to the session's accessibility bus; none without one. The
    // connection is made off the main thread: it waits for the bus's greeting.
    static QCoro::Task<std::shared_ptr<AtspiBus>> open(QString connectionName);
    // The same for an owner that may be gone once connected: none then, and the connection
    // closed.
    static QCoro::Task<std::shared_ptr<AtspiBus>> openFor(QPointer<QObject> owner,
                                                          QString connectionName);
    // A connection name of its own for each caller.
    static QString uniqueConnectionName(const QString& prefix);

    QDBusConnection& connection() { return connection_; }

    QCoro::Task<Reply> call(AccessibleRef target, QString interface, QString method,
                            QList<QVariant> arguments = {});

    // Every other connection to the bus, as the bus daemon lists them: unlike the registry's
    // list of applications, which any client can take an application out of. A connection
    // that leaves before the daemon has told its process is not listed.
    QCoro::Task<Value<QList<Connection>>> connections();
    QCoro::Task<Value<QList<AccessibleRef>>> children(AccessibleRef element);
    // The child at the index; none past the end. An occupied socket names the page it embeds
    // only here: its list of children leaves it out.
    QCoro::Task<Value<std::optional<AccessibleRef>>> childAt(AccessibleRef element, int index);
    // The element's parent as the element itself names it; none at the top.
    QCoro::Task<Value<std::optional<AccessibleRef>>> parent(AccessibleRef element);
    // The object paths a connection serves directly below `path`, as it lists them.
    QCoro::Task<Value<QStringList>> objectsBelow(QString service, QString path);
    QCoro::Task<Value<quint64>> states(AccessibleRef element);
    QCoro::Task<Value<quint32>> role(AccessibleRef element);
    QCoro::Task<Value<QString>> roleName(AccessibleRef element);
    // The first element below `root` whose state set holds all of `states`, found by the
    // application itself; none when it has none. Refused by toolkits without the
    // collection interface.
    QCoro::Task<Value<std::optional<AccessibleRef>>> firstMatch(AccessibleRef root, quint64 states);
    // The first element below `root` of the role, the same way.
    QCoro::Task<Value<std::optional<AccessibleRef>>> firstOfRole(AccessibleRef root, quint32 role);
    QCoro::Task<Value<QVariant>> property(AccessibleRef element, QString interface, QString name);
    // The application's window in the active state, if it has one. Timed out when a window
    // did not answer.
    QCoro::Task<Value<std::optional<AccessibleRef>>> activeWindow(AccessibleRef application);
    // Asks every connection on the bus for its own active window.
    QCoro::Task<FrameClaims> activeFrames();
    // Asks the applications to send the events of this kind (they send most only while
    // someone listens for them).
    QCoro::Task<Reply> registerEvent(QString event);
    // The process behind a connection to the bus as the bus daemon knows it, never as the
    // application says: process 0 where the daemon does not tell it in time or knows none;
    // none where the connection has left the bus. Asked once per connection (a connection's
    // name is never given to another) and forgotten when it leaves.
    QCoro::Task<std::optional<Connection>> processOf(QString service);
    // How many connections' processes are remembered.
    qsizetype rememberedProcesses() const { return processes_.size(); }
    // Calls the receiver's slot (QString name, QString oldOwner, QString newOwner) when a
    // name on the bus changes hands; a connection that left has no new owner.
    void followDepartures(QObject* receiver, const char* slot);

    static bool has(quint64 states, State state) { return (states >> state) & 1; }
    // An error reply that says no such element or application is there: a toolkit's own
    // answer for an unknown object, GDBus's for a path it does not serve, the bus daemon's for
    // a connection that left.
    static bool saysGone(const QString& errorName);
    static AccessibleRef applicationRoot(const QString& service);

private Q_SLOTS:
    void nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    // Sends the call and awaits its reply, within the call timeout.
    QCoro::Task<QDBusMessage> send(QDBusMessage message);
    QCoro::Task<Value<std::optional<AccessibleRef>>> firstMatching(AccessibleRef root,
                                                                   QDBusArgument rule);

    QDBusConnection connection_;
    QHash<QString, Connection> processes_;
    // The connections whose process is being asked for and that have not left meanwhile.
    QSet<QString> asking_;
};
