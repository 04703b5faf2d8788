#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <QUrl>
#include <memory>

// The application's shell: the launch and the status item in the system tray, the
// only way in (there is no main window).
class AppDelegate : public QObject {
    Q_OBJECT
public:
    AppDelegate();
    ~AppDelegate() override;

    void applicationDidFinishLaunching();

    // A URL given to this instance: on its own command line or handed over by a later start.
    // Sign-in callbacks of the "voxmire" scheme go to the account client; others are dropped.
    void handleGetURLEvent(const QString& text);

private:
    void setupStatusItem();
    void dispatchOAuthCallback(const QUrl& url);

    std::unique_ptr<QMenu> statusMenu_;
    std::unique_ptr<QSystemTrayIcon> statusItem_;
};
