#pragma once

#include <QDBusConnection>
#include <QString>

#include <qcoro/qcorotask.h>

// Notices to the user from the desktop itself, over the session bus: the notification
// service (org.freedesktop.Notifications) and whether a tray host takes status icons. No
// call waits on the thread.
class DesktopNotifications {
public:
    explicit DesktopNotifications(QDBusConnection connection = QDBusConnection::sessionBus());

    // Whether a StatusNotifierItem host is on the bus (a StatusNotifierWatcher owns its
    // name); false when the bus does not answer.
    QCoro::Task<bool> statusNotifierWatcherPresent();
    // Shows a notification; true when the service took it.
    QCoro::Task<bool> notify(QString summary, QString body);

private:
    QDBusConnection connection_;
};
