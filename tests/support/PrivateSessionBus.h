#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>

// A D-Bus session bus of this test alone (its own dbus-daemon), for a child process
// whose services must not meet those of tests running alongside on the shared bus.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // Empty when the daemon did not start.
    QString address() const { return address_; }

    // A connection of the test to the bus; each name gives a separate connection.
    QDBusConnection connect(const QString& name) const;

private:
    QProcess daemon_;
    QString address_;
};
