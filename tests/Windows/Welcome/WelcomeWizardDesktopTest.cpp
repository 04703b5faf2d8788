// The welcome window on the test desktop: every page as a user meets it, screenshotted.

#include <gtest/gtest.h>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "Platform/UserDefaults.h"
#include "Windows/Welcome/WelcomeWindowController.h"
#include "Windows/Welcome/WelcomeWizardView.h"
#include "harness/TestSupport.h"
#include "harness/fakes/FakeClock.h"
#include "harness/fakes/FakeSystemPermissions.h"

namespace {

using namespace std::chrono_literals;
using Authorization = SystemPermissions::Authorization;

// Saves the window as it is now and returns the names of its visible buttons.
QStringList screenshot(QWidget* window, const QString& name) {
    TestSupport::spinUntil([] { return false; }, 150ms);  // lets the page finish painting
    QDir().mkpath(QStringLiteral(VOXMIRE_TEST_ARTIFACTS));
    EXPECT_TRUE(window->grab().save(QStringLiteral(VOXMIRE_TEST_ARTIFACTS "/") + name +
                                    QStringLiteral(".png")));
    QStringList buttons;
    for (QPushButton* button : window->findChildren<QPushButton*>())
        if (button->isVisible())
            buttons << button->accessibleName();
    return buttons;
}

class WelcomeWizardDesktop : public testing::Test {
protected:
    QStringList screenshot(const QString& name) { return ::screenshot(controller.window(), name); }

    bool shows(const QString& text) {
        const auto labels = controller.window()->findChildren<QLabel*>();
        return std::any_of(labels.begin(), labels.end(),
                           [&](QLabel* label) { return label->text() == text; });
    }

    void refresh() { TestSupport::await(perms.refresh()); }

    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.json"))};
    FakeSystemPermissions system;
    PermissionManager perms{system};
    QStringList helpShown;
    QMetaObject::Connection help = QObject::connect(
        &perms, &PermissionManager::helpNeeded, [this](const QString& text) { helpShown << text; });
    FakeClock clock;
    bool signedIn = false;
    WelcomeWindowController controller{{
        .perms = perms,
        .clock = clock,
        .defaults = defaults,
        .signedIn = [this] { return signedIn; },
        .keyInEffect = [] { return SettingsTypes::HotkeyChoice::fn; },
        .showSignIn = [] {},
        .relaunch = [] { return std::optional<QString>(); },
        .quit = [] {},
    }};
};

TEST_F(WelcomeWizardDesktop, everyPageFromTheFirstLaunchToTheReadyPage) {
    system.settingsProgram = false;
    controller.showWelcomeWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    WelcomeWizard& wizard = controller.view()->wizard();

    EXPECT_EQ(screenshot(QStringLiteral("1-welcome")), QStringList{QStringLiteral("Get started")});
    EXPECT_TRUE(shows(QStringLiteral("Welcome to Voxmire.")));
    // Return clicks the page's primary button.
    QTest::keyClick(controller.view(), Qt::Key_Return);
    ASSERT_TRUE(TestSupport::spinUntil([&] { return wizard.step() == WizardStep::microphone; }));

    EXPECT_EQ(screenshot(QStringLiteral("2-microphone-unknown")),
              (QStringList{QStringLiteral("Allow microphone"), QStringLiteral("Skip for now")}));
    system.microphoneAnswer = Authorization::denied;
    wizard.primaryAction(PermissionKind::microphone);
    ASSERT_TRUE(TestSupport::spinUntil([&] { return wizard.microphone() == PermStatus::denied; }));
    EXPECT_EQ(
        screenshot(QStringLiteral("3-microphone-denied")),
        (QStringList{QStringLiteral("Open Microphone settings"), QStringLiteral("Skip for now")}));
    // No settings program on this desktop: the help text stands in for it.
    wizard.primaryAction(PermissionKind::microphone);
    EXPECT_EQ(helpShown.size(), 1);
    EXPECT_EQ(
        screenshot(QStringLiteral("4-microphone-restart")),
        (QStringList{QStringLiteral("Restart Voxmire"), QStringLiteral("Open Microphone settings"),
                     QStringLiteral("Skip for now")}));
    system.microphoneAnswer = Authorization::granted;
    refresh();
    EXPECT_EQ(screenshot(QStringLiteral("5-microphone-granted")),
              QStringList{QStringLiteral("Continue")});
    EXPECT_TRUE(shows(QStringLiteral("Microphone is on.")));
    clock.advance(900ms);
    ASSERT_EQ(wizard.step(), WizardStep::accessibility);

    EXPECT_EQ(screenshot(QStringLiteral("6-accessibility")),
              (QStringList{QStringLiteral("Open Accessibility settings"),
                           QStringLiteral("Skip for now")}));
    wizard.advance();
    EXPECT_EQ(screenshot(QStringLiteral("7-ready-missing")),
              (QStringList{QStringLiteral("Turn on Accessibility"),
                           QStringLiteral("Finish without it")}));
    system.busEnabled = true;
    refresh();
    EXPECT_EQ(screenshot(QStringLiteral("8-ready-sign-in")),
              QStringList{QStringLiteral("Sign in")});
    EXPECT_TRUE(
        shows(QStringLiteral("Hold the Fn key and speak. On some keyboards it shows a globe.")));
    signedIn = true;
    controller.sessionChanged();
    EXPECT_EQ(screenshot(QStringLiteral("9-ready-done")), QStringList{QStringLiteral("Done")});

    QTest::keyClick(controller.view(), Qt::Key_Return);
    ASSERT_TRUE(TestSupport::spinUntil([&] { return controller.window() == nullptr; }));
    EXPECT_TRUE(defaults.boolValue(QString::fromLatin1(WelcomeWindowController::acknowledgedKey)));
}

// A build without a cloud service on a desktop where synthetic keys type: Accessibility is
// an optional page, the ready page offers the model's download whatever is missing (and says
// when the model is there), and the download closes the wizard and opens its window.
TEST(WelcomeWizardDesktopWithoutACloudService, theReadyPageLeadsToTheModelDownload) {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.json"))};
    FakeSystemPermissions system;
    system.microphoneAnswer = Authorization::granted;
    system.synthetic = true;
    PermissionManager perms{system};
    TestSupport::await(perms.refresh());
    FakeClock clock;
    bool installed = false;
    int downloads = 0;
    WelcomeWindowController controller{{
        .perms = perms,
        .clock = clock,
        .defaults = defaults,
        .signedIn = [] { return false; },
        .keyInEffect = [] { return SettingsTypes::HotkeyChoice::rightAlt; },
        .showSignIn = [] { ADD_FAILURE() << "no sign-in without a cloud service"; },
        .relaunch = [] { return std::optional<QString>(); },
        .quit = [] {},
        .cloudService = false,
        .modelInstalled = [&installed] { return installed; },
        .showModelDownload = [&downloads] { ++downloads; },
    }};
    controller.showWelcomeWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    WelcomeWizard& wizard = controller.view()->wizard();
    const auto screenshot = [&](const char* name) {
        return ::screenshot(controller.window(), QLatin1String(name));
    };
    screenshot("11-welcome-accessibility-optional");
    wizard.advance();
    ASSERT_EQ(wizard.step(), WizardStep::accessibility);
    EXPECT_EQ(screenshot("12-accessibility-optional"),
              (QStringList{QStringLiteral("Open Accessibility settings"),
                           QStringLiteral("Continue without it")}));
    wizard.advance();
    EXPECT_EQ(screenshot("10-ready-no-cloud-service"),
              (QStringList{QStringLiteral("Download the model"), QStringLiteral("Not now")}));
    system.microphoneAnswer = Authorization::denied;
    TestSupport::await(perms.refresh());
    EXPECT_EQ(screenshot("13-ready-download-and-microphone"),
              (QStringList{QStringLiteral("Download the model"),
                           QStringLiteral("Turn on Microphone"), QStringLiteral("Not now")}));
    installed = true;
    controller.sessionChanged();
    EXPECT_EQ(
        screenshot("14-ready-model-installed-microphone-missing"),
        (QStringList{QStringLiteral("Turn on Microphone"), QStringLiteral("Finish without it")}));
    system.microphoneAnswer = Authorization::granted;
    TestSupport::await(perms.refresh());
    EXPECT_EQ(screenshot("15-ready-model-installed"), QStringList{QStringLiteral("Done")});
    installed = false;
    controller.sessionChanged();
    QTest::keyClick(controller.view(), Qt::Key_Return);
    EXPECT_TRUE(TestSupport::spinUntil([&] { return downloads == 1; }));
    ASSERT_TRUE(TestSupport::spinUntil([&] { return controller.window() == nullptr; }));
    EXPECT_TRUE(defaults.boolValue(QString::fromLatin1(WelcomeWindowController::acknowledgedKey)));
}

struct AltGrCase {
    const char* screenshot;
    SettingsTypes::HotkeyChoice key;
    bool sway;
    const char* note;
    const char* holdRow;
};

// A keyboard layout whose Right Alt is AltGr: the ready page says why the key is Ctrl+Alt, or
// what becomes of a chosen Right Alt on this session.
TEST(WelcomeWizardDesktopOnAnAltGrLayout, theReadyPageSaysWhatBecomesOfTheKey) {
    const AltGrCase cases[] = {
        {"11-ready-altgr-layout", SettingsTypes::HotkeyChoice::ctrlAlt, false,
         "On your keyboard layout Right Alt is AltGr, for characters such as @ and €, so the "
         "dictation key is Ctrl+Alt.",
         "Hold Ctrl and Alt together and speak."},
        {"11-ready-altgr-right-alt-x11", SettingsTypes::HotkeyChoice::rightAlt, false,
         "a character such as @ typed while you hold it ends the take, with nothing sent, "
         "typed or kept.",
         "Hold the Right Alt key and speak."},
        {"11-ready-altgr-right-alt-sway", SettingsTypes::HotkeyChoice::rightAlt, true,
         "on sway Voxmire leaves it to them: Right Alt starts no take.",
         "Choose Ctrl+Alt in Settings, then hold Ctrl and Alt together and speak."},
    };
    for (const AltGrCase& c : cases) {
        SCOPED_TRACE(c.screenshot);
        QTemporaryDir folder;
        UserDefaults defaults{folder.filePath(QStringLiteral("defaults.json"))};
        FakeSystemPermissions system;
        system.microphoneAnswer = Authorization::granted;
        system.busEnabled = true;
        PermissionManager perms{system};
        TestSupport::await(perms.refresh());
        FakeClock clock;
        WelcomeWindowController controller{{
            .perms = perms,
            .clock = clock,
            .defaults = defaults,
            .signedIn = [] { return true; },
            .keyInEffect = [&c] { return c.key; },
            .showSignIn = [] {},
            .relaunch = [] { return std::optional<QString>(); },
            .quit = [] {},
            .rightAltShiftsLevelThree = [] { return true; },
            .keyBoundBySway = [&c] { return c.sway; },
        }};
        controller.showWelcomeWindow();
        controller.view()->wizard().advance();
        screenshot(controller.window(), QString::fromLatin1(c.screenshot));
        const auto labels = controller.window()->findChildren<QLabel*>();
        const auto shown = [&labels](const char* text) {
            return std::any_of(labels.begin(), labels.end(), [text](QLabel* label) {
                return label->isVisible() && label->text().contains(QString::fromUtf8(text));
            });
        };
        EXPECT_TRUE(shown(c.note));
        EXPECT_TRUE(shown(c.holdRow));
        EXPECT_EQ(shown("Hold the Right Alt key"),
                  !c.sway && c.key == SettingsTypes::HotkeyChoice::rightAlt);
    }
}

}  // namespace
