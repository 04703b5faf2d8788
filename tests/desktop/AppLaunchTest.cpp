#include <gtest/gtest.h>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "RunningApp.h"
#include "TrayMenu.h"
#include "support/FakeStatusNotifierWatcher.h"
#include "support/PrivateSessionBus.h"
#include "support/TestSupport.h"

using TestSupport::spinUntil;

namespace {

constexpr std::chrono::seconds kStartTimeout(30);

// The application on a session bus of the test's own; the private bus has no accessibility
// bus, and the application needs none here.
QProcessEnvironment onBus(const PrivateSessionBus& bus) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    environment.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
    environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    return environment;
}

}  // namespace

TEST(AppLaunch, ShowsItsTrayIconAndQuitsFromItsMenuWithStatusZero) {
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    const QDBusConnection connection = bus.connect(QStringLiteral("tray-host"));
    FakeStatusNotifierWatcher watcher(connection);
    ASSERT_TRUE(watcher.registered());

    RunningApp app(onBus(bus));
    ASSERT_TRUE(app.logged(QStringLiteral("Voxmire launching")));
    ASSERT_TRUE(spinUntil([&] { return !watcher.items().isEmpty(); }, kStartTimeout))
        << app.log().toStdString();
    EXPECT_FALSE(app.log().contains(QStringLiteral("no system tray")));

    const QString item = watcher.items().first();
    EXPECT_EQ(TrayMenu::itemProperty(connection, item, QStringLiteral("Status")).toString(),
              QStringLiteral("Active"));
    const QString menuPath = TrayMenu::menuPath(connection, item);
    ASSERT_FALSE(menuPath.isEmpty());
    const QMap<QString, int> items = TrayMenu::menuItems(connection, item, menuPath);
    ASSERT_TRUE(items.contains(QStringLiteral("Quit Voxmire")))
        << items.keys().join(',').toStdString();

    // The data folder exists and is private by the time the icon shows.
    const QFileInfo dataFolder(
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
        QStringLiteral("/Voxmire Dev"));
    EXPECT_TRUE(dataFolder.isDir());
    EXPECT_EQ(dataFolder.permissions() & 0x0777,
              QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);

    TrayMenu::clickMenuItem(connection, item, menuPath,
                            items.value(QStringLiteral("Quit Voxmire")));
    EXPECT_EQ(app.exitCode(), 0) << app.log().toStdString();
}

TEST(AppLaunch, WithoutATrayKeepsRunningAndQuitsOnSigtermWithStatusZero) {
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    RunningApp app(onBus(bus));
    ASSERT_TRUE(app.logged(QStringLiteral(
        "[status-item] no system tray on this desktop — Voxmire keeps running; quit it with "
        "SIGTERM or Ctrl+C")))
        << app.log().toStdString();
    spinUntil([] { return false; }, std::chrono::milliseconds(500));
    ASSERT_TRUE(app.running());
    app.terminate();
    EXPECT_EQ(app.exitCode(), 0) << app.log().toStdString();
    EXPECT_TRUE(app.log().contains(QStringLiteral("[app] SIGTERM received — quitting")));
}

TEST(AppLaunch, ALaterStartHandsItsCallbackUrlToTheRunningInstanceAndExits) {
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    RunningApp app(onBus(bus));
    ASSERT_TRUE(app.logged(QStringLiteral("Voxmire launching")));

    RunningApp callback(onBus(bus), {QStringLiteral("voxmire://auth/callback?code=abc")});
    EXPECT_EQ(callback.exitCode(), 0) << callback.log().toStdString();
    EXPECT_FALSE(callback.log().contains(QStringLiteral("Voxmire launching")));
    EXPECT_TRUE(
        app.logged(QStringLiteral("[oauth] handleGetURLEvent received: voxmire://auth/callback")))
        << app.log().toStdString();
    EXPECT_TRUE(app.logged(QStringLiteral("[oauth] callback URL handed to the auth client")));

    RunningApp capitals(onBus(bus), {QStringLiteral("VOXMIRE://auth/callback?code=abc")});
    EXPECT_EQ(capitals.exitCode(), 0) << capitals.log().toStdString();
    EXPECT_TRUE(app.logged(QStringLiteral("[oauth] handleGetURLEvent ignoring non-voxmire scheme")))
        << app.log().toStdString();

    app.terminate();
    EXPECT_EQ(app.exitCode(), 0) << app.log().toStdString();
}
