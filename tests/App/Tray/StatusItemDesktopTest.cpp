#include <gtest/gtest.h>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QScreen>

#include "App/FakeShell.h"
#include "Settings/SettingsStore.h"
#include "harness/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using PermStatus = ShellServices::PermStatus;
using TestSupport::spinUntil;

// A real tray host on the test desktop: a tint2 panel that holds only the system tray, on
// a light background so the dark glyph shows.
class TrayHost {
public:
    TrayHost() {
        const QString config = folder_.filePath(QStringLiteral("tint2rc"));
        QFile file(config);
        if (file.open(QIODevice::WriteOnly))
            file.write(
                "rounded = 0\nborder_width = 0\nbackground_color = #d8d8d8 100\n"
                "border_color = #d8d8d8 100\n"
                "panel_items = S\npanel_size = 100% 32\n"
                "panel_position = bottom center horizontal\npanel_background_id = 1\n"
                "systray_padding = 4 4 4\nsystray_icon_size = 22\n");
        file.close();
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QStringLiteral("tint2"), {QStringLiteral("-c"), config});
    }
    ~TrayHost() {
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
    }

private:
    QTemporaryDir folder_;
    QProcess process_;
};

void xdotool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    tool.waitForFinished(10000);
}

// The X window that has the input focus.
WId focusedWindow() {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")});
    tool.waitForFinished(10000);
    return tool.readAllStandardOutput().trimmed().toULongLong();
}

QImage grabScreen() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

void saveArtifact(const QImage& image, const QString& name) {
    const QString folder = QStringLiteral(VOXMIRE_TEST_ARTIFACTS);
    QDir().mkpath(folder);
    EXPECT_TRUE(image.save(folder + QLatin1Char('/') + name)) << name.toStdString();
}

// Pixels of the glyph's dark strokes inside the rectangle of the screen image.
int darkPixels(const QImage& screen, const QRect& rect) {
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (qGray(screen.pixel(x, y)) < 0x70)
                ++count;
    return count;
}

class StatusItemDesktopTest : public ShellFixture {
protected:
    StatusItemDesktopTest() {
        services_.microphoneStatus = PermStatus::granted;
        services_.accessibilityAfterRefresh = PermStatus::granted;
    }

    // Right-clicks the tray icon and waits for the menu; the screen is saved under `name`.
    QStringList openMenu(const QString& name) {
        const QRect icon = delegate_->trayMenu().statusItem()->geometry();
        xdotool({QStringLiteral("mousemove"), QString::number(icon.center().x()),
                 QString::number(icon.center().y()), QStringLiteral("click"), QStringLiteral("3")});
        QMenu& menu = *delegate_->trayMenu().statusMenu();
        EXPECT_TRUE(spinUntil([&] { return menu.isVisible(); }, 10s));
        spinUntil([] { return false; }, 300ms);
        saveArtifact(grabScreen(), name);
        return menuTitles(menu);
    }
};

TEST_F(StatusItemDesktopTest, TheIconSitsInARealTrayAndItsMenuOpensForBothKindsOfUser) {
    TrayHost host;
    ASSERT_TRUE(spinUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 20s));
    delegate_ = std::make_unique<AppDelegate>(dependencies());
    delegate_->applicationDidFinishLaunching();

    ASSERT_TRUE(
        spinUntil([&] { return delegate_->trayMenu().statusItem()->geometry().width() > 0; }, 20s));
    spinUntil([] { return false; }, 500ms);
    const QRect icon = delegate_->trayMenu().statusItem()->geometry();
    const QImage screen = grabScreen();
    saveArtifact(screen.copy(icon.adjusted(-40, -8, 40, 8)), QStringLiteral("tray-icon.png"));
    EXPECT_GT(darkPixels(screen, icon), 20) << "no glyph at " << icon.x() << "," << icon.y();

    // The user dictates into an editor; opening the menu leaves it the focused window.
    QLineEdit editor;
    editor.show();
    editor.activateWindow();
    ASSERT_TRUE(spinUntil([&] { return editor.hasFocus(); }, 10s));
    EXPECT_EQ(openMenu(QStringLiteral("menu-signed-out.png")),
              QStringList({QStringLiteral("Voxmire · signed out"), QStringLiteral("—"),
                           QStringLiteral("Sign in to Voxmire…"), QStringLiteral("—"),
                           QStringLiteral("Settings…"), QStringLiteral("Get help…"),
                           QStringLiteral("Quit Voxmire")}));
    EXPECT_EQ(focusedWindow(), editor.winId());
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(spinUntil([&] { return !delegate_->trayMenu().statusMenu()->isVisible(); }, 10s));
    EXPECT_EQ(focusedWindow(), editor.winId());
    editor.hide();

    services_.isSignedIn = true;
    services_.onSignedIn();
    const QStringList signedIn = openMenu(QStringLiteral("menu-signed-in.png"));
    // Where takes are read on this computer (a build without a backend), no model is
    // installed here: the status line says so and the download follows it.
    const bool needsModel =
        SettingsStore::shared().transcriptionMode() == SettingsTypes::TranscriptionMode::local;
    ASSERT_EQ(signedIn.size(), needsModel ? 21 : 20) << signedIn.join(u'|').toStdString();
    EXPECT_EQ(signedIn[0], needsModel ? QStringLiteral("Voxmire · needs the speech model")
                                      : QStringLiteral("Voxmire · ready"));
    EXPECT_EQ(signedIn[needsModel ? 1 : 0], needsModel ? QStringLiteral("Download the model…")
                                                       : QStringLiteral("Voxmire · ready"));
    EXPECT_EQ(signedIn[needsModel ? 12 : 11], QStringLiteral("Paste last transcript"));

    // A key equivalent works while the menu is open, and the menu closes.
    log_.clear();
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+l")});
    EXPECT_TRUE(spinUntil([&] { return log_.contains(QStringLiteral("showAuditLog")); }, 10s))
        << log_.join(u'|').toStdString();
    EXPECT_TRUE(spinUntil([&] { return !delegate_->trayMenu().statusMenu()->isVisible(); }, 10s));

    // The sound server stopped answering: the warning names it, not a permission.
    services_.microphoneStatus = PermStatus::unknown;
    const QStringList noSoundServer = openMenu(QStringLiteral("menu-no-sound-server.png"));
    EXPECT_TRUE(noSoundServer.contains(QStringLiteral("⚠ Can't reach the sound server")))
        << noSoundServer.join(u'|').toStdString();
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(spinUntil([&] { return !delegate_->trayMenu().statusMenu()->isVisible(); }, 10s));
}

}  // namespace
