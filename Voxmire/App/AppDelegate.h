#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <memory>

// Owns the application's long-lived services and its status item in the system tray.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    AppDelegate();

    void applicationDidFinishLaunching();

private:
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> statusItem_;
};
