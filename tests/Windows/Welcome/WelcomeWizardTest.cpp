#include <gtest/gtest.h>

#include "Windows/Welcome/WelcomeWizard.h"
#include "harness/TestSupport.h"
#include "harness/fakes/FakeClock.h"
#include "harness/fakes/FakeSystemPermissions.h"

namespace {

using Authorization = SystemPermissions::Authorization;
using Key = SettingsTypes::HotkeyChoice;
using namespace std::chrono_literals;

Authorization micAnswer(PermStatus status) {
    switch (status) {
        case PermStatus::granted:
            return Authorization::granted;
        case PermStatus::denied:
            return Authorization::denied;
        case PermStatus::unknown:
            return Authorization::notDetermined;
    }
    return Authorization::notDetermined;
}

// Brings the wizard to a page the way a user can.
void moveTo(WelcomeWizard& wizard, WizardStep step) {
    switch (step) {
        case WizardStep::welcome:
            ASSERT_EQ(wizard.step(), WizardStep::welcome);
            return;
        case WizardStep::microphone:
            wizard.fix(PermissionKind::microphone);
            return;
        case WizardStep::accessibility:
            wizard.fix(PermissionKind::accessibility);
            return;
        case WizardStep::ready:
            wizard.fix(PermissionKind::accessibility);
            wizard.advance();
            return;
    }
}

// The wizard over a fake desktop and a fake clock, with its callbacks counted.
class WelcomeWizardTest : public testing::Test {
protected:
    void setPermissions(PermStatus mic, bool ax) {
        system.microphoneAnswer = micAnswer(mic);
        system.busEnabled = ax;
        system.keys = ax;
        TestSupport::await(perms.refresh());
    }

    // Lets posted tasks and queued refreshes run.
    void settle() {
        TestSupport::spinUntil([] { return false; }, 20ms);
    }

    FakeSystemPermissions system;
    PermissionManager perms{system};
    FakeClock clock;
    bool signedIn = false;
    Key key = Key::fn;
    int openedSettings = 0, permissionChanges = 0, relaunches = 0, dismissals = 0, signIns = 0;
    WelcomeWizard wizard{{perms, clock, [this] { return signedIn; }, [this] { return key; }},
                         {[this] { ++openedSettings; },
                          [this] { ++permissionChanges; },
                          [this] { ++relaunches; },
                          [this] { ++dismissals; },
                          [this] { ++signIns; },
                          {}}};
};

struct NextCase {
    WizardStep from;
    PermStatus mic;
    bool ax;
    WizardStep to;
};

TEST_F(WelcomeWizardTest, advanceSkipsThePermissionsAlreadyGranted) {
    const NextCase cases[] = {
        {WizardStep::welcome, PermStatus::unknown, false, WizardStep::microphone},
        {WizardStep::welcome, PermStatus::denied, true, WizardStep::microphone},
        {WizardStep::welcome, PermStatus::granted, false, WizardStep::accessibility},
        {WizardStep::welcome, PermStatus::granted, true, WizardStep::ready},
        {WizardStep::microphone, PermStatus::unknown, false, WizardStep::accessibility},
        {WizardStep::microphone, PermStatus::granted, false, WizardStep::accessibility},
        {WizardStep::microphone, PermStatus::denied, true, WizardStep::ready},
        {WizardStep::accessibility, PermStatus::denied, false, WizardStep::ready},
        {WizardStep::accessibility, PermStatus::granted, true, WizardStep::ready},
        {WizardStep::ready, PermStatus::denied, false, WizardStep::ready},
    };
    for (const NextCase& c : cases) {
        setPermissions(c.mic, c.ax);
        WelcomeWizard fresh{{perms, clock, [] { return false; }, [] { return Key::fn; }}, {}};
        moveTo(fresh, c.from);
        fresh.advance();
        EXPECT_EQ(fresh.step(), c.to) << int(c.from) << int(c.mic) << c.ax;
    }
}

TEST_F(WelcomeWizardTest, thePollRefreshesOnlyOnThePermissionPages) {
    setPermissions(PermStatus::unknown, false);
    wizard.appear();
    settle();
    struct PollCase {
        WizardStep step;
        bool refreshes;
    };
    for (const PollCase& c :
         {PollCase{WizardStep::welcome, false}, PollCase{WizardStep::microphone, true},
          PollCase{WizardStep::accessibility, true}, PollCase{WizardStep::ready, false}}) {
        if (c.step != WizardStep::welcome)
            moveTo(wizard, c.step);
        ASSERT_EQ(wizard.step(), c.step);
        // Granted on the desktop: only a refresh lets the wizard see it.
        system.busEnabled = system.keys = true;
        clock.advance(999ms);
        settle();
        EXPECT_EQ(wizard.accessibility(), PermStatus::denied) << int(c.step);
        clock.advance(1ms);
        settle();
        EXPECT_EQ(wizard.accessibility() == PermStatus::granted, c.refreshes) << int(c.step);
        system.busEnabled = system.keys = false;
        TestSupport::await(perms.refresh());
    }
}

TEST_F(WelcomeWizardTest, aGrantOnItsPageAdvancesAfterNineTenthsOfASecond) {
    setPermissions(PermStatus::denied, false);
    wizard.appear();
    wizard.advance();
    ASSERT_EQ(wizard.step(), WizardStep::microphone);
    system.microphoneAnswer = Authorization::granted;
    clock.advance(1s);
    settle();
    EXPECT_EQ(permissionChanges, 1);
    EXPECT_EQ(wizard.step(), WizardStep::microphone);
    clock.advance(899ms);
    EXPECT_EQ(wizard.step(), WizardStep::microphone);
    clock.advance(1ms);
    EXPECT_EQ(wizard.step(), WizardStep::accessibility);
}

TEST_F(WelcomeWizardTest, leavingThePageWithinTheDelayCancelsTheAdvance) {
    setPermissions(PermStatus::granted, false);
    permissionChanges = 0;
    wizard.fix(PermissionKind::accessibility);
    wizard.appear();
    system.busEnabled = system.keys = true;
    clock.advance(1s);
    settle();
    ASSERT_EQ(permissionChanges, 1);
    // Continue within the delay, then back to the page by the ready page's fix.
    wizard.advance();
    ASSERT_EQ(wizard.step(), WizardStep::ready);
    clock.advance(500ms);
    EXPECT_EQ(wizard.step(), WizardStep::ready);
    clock.advance(1s);
    EXPECT_EQ(wizard.step(), WizardStep::ready);
}

TEST_F(WelcomeWizardTest, aGrantOffItsPageCallsBackButStays) {
    for (WizardStep page : {WizardStep::welcome, WizardStep::ready}) {
        setPermissions(PermStatus::denied, false);
        if (page == WizardStep::ready)
            moveTo(wizard, page);
        const int before = permissionChanges;
        setPermissions(PermStatus::granted, false);
        clock.advance(2s);
        EXPECT_EQ(permissionChanges, before + 1);
        EXPECT_EQ(wizard.step(), page);
    }
}

TEST_F(WelcomeWizardTest, fixingTheMicrophoneMovesOnToAccessibilityNotBackToReady) {
    setPermissions(PermStatus::denied, false);
    moveTo(wizard, WizardStep::ready);
    ASSERT_EQ(wizard.readyPage().fix, PermissionKind::microphone);
    wizard.finish();
    ASSERT_EQ(wizard.step(), WizardStep::microphone);
    setPermissions(PermStatus::granted, false);
    clock.advance(900ms);
    EXPECT_EQ(wizard.step(), WizardStep::accessibility);
}

TEST_F(WelcomeWizardTest, theMicrophoneActionAsksFirstThenOpensSettingsAndOffersTheRestart) {
    setPermissions(PermStatus::unknown, false);
    wizard.advance();
    wizard.primaryAction(PermissionKind::microphone);
    settle();
    // The sound server has no source: the answer is denied, and nothing was opened.
    EXPECT_EQ(wizard.microphone(), PermStatus::denied);
    EXPECT_EQ(openedSettings, 0);
    EXPECT_FALSE(wizard.offersRestart());
    wizard.primaryAction(PermissionKind::microphone);
    EXPECT_EQ(system.opened, QList{SystemPermissions::Pane::microphone});
    EXPECT_EQ(openedSettings, 1);
    EXPECT_TRUE(wizard.offersRestart());
    wizard.restart();
    EXPECT_EQ(relaunches, 1);
}

TEST_F(WelcomeWizardTest, theAccessibilityActionTurnsTheBusOnAndOpensItsSettings) {
    setPermissions(PermStatus::granted, false);
    permissionChanges = 0;
    wizard.advance();
    ASSERT_EQ(wizard.step(), WizardStep::accessibility);
    system.keys = true;
    wizard.primaryAction(PermissionKind::accessibility);
    ASSERT_TRUE(TestSupport::spinUntil([&] { return openedSettings == 1; }));
    EXPECT_TRUE(system.busEnabled);
    EXPECT_EQ(system.opened, QList{SystemPermissions::Pane::accessibility});
    EXPECT_EQ(wizard.accessibility(), PermStatus::granted);
    EXPECT_EQ(permissionChanges, 1);
}

TEST_F(WelcomeWizardTest, theReadyPagesPrimaryButtonFollowsTheSessionAndThePermissions) {
    setPermissions(PermStatus::granted, true);
    EXPECT_EQ(wizard.readyPage().primary, ReadyPage::Action::signIn);
    wizard.finish();
    EXPECT_EQ(signIns, 1);
    EXPECT_EQ(dismissals, 0);
    signedIn = true;
    EXPECT_EQ(wizard.readyPage().primary, ReadyPage::Action::done);
    wizard.finish();
    EXPECT_EQ(dismissals, 1);
    setPermissions(PermStatus::denied, true);
    wizard.finishWithoutIt();
    EXPECT_EQ(dismissals, 2);
    EXPECT_EQ(signIns, 1);
}

// Where synthetic keys type without it, Accessibility is offered on its page as optional and
// is never what stands between the user and the rest of the wizard.
TEST_F(WelcomeWizardTest, accessibilityIsOptionalWhereSyntheticKeysType) {
    system.synthetic = true;
    system.keys = true;
    system.microphoneAnswer = Authorization::granted;
    TestSupport::await(perms.refresh());
    ASSERT_TRUE(wizard.accessibilityOptional());
    EXPECT_TRUE(wizard.missingPermissions().isEmpty());
    wizard.advance();
    ASSERT_EQ(wizard.step(), WizardStep::accessibility);
    const PermissionPageText page = wizard.permissionPage(PermissionKind::accessibility);
    EXPECT_EQ(page.eyebrow, QStringLiteral("Optional"));
    EXPECT_EQ(page.skipTitle, QStringLiteral("Continue without it"));
    EXPECT_TRUE(page.explanation.contains(QStringLiteral("dictation works without this")));
    wizard.advance();
    ASSERT_EQ(wizard.step(), WizardStep::ready);
    EXPECT_TRUE(wizard.readyPage().setUp);
    EXPECT_EQ(wizard.readyPage().primary, ReadyPage::Action::signIn);
    // Without synthetic keys the bus is how the text gets typed: it is missing again.
    system.synthetic = false;
    TestSupport::await(perms.refresh());
    EXPECT_EQ(wizard.missingPermissions(), QList{PermissionKind::accessibility});
    EXPECT_EQ(wizard.readyPage().title, QStringLiteral("One thing left."));
}

// The pages are counted as this run shows them: a granted permission has no page and no
// number, an optional one has no number, and the step dots follow.
TEST_F(WelcomeWizardTest, permissionPagesAreNumberedAmongThePagesShown) {
    struct Case {
        PermStatus mic;
        bool synthetic;
        QList<WizardStep> pages;
        QString micEyebrow;
        QString axEyebrow;
    };
    const QList<WizardStep> all{WizardStep::welcome, WizardStep::microphone,
                                WizardStep::accessibility, WizardStep::ready};
    const Case cases[] = {
        {PermStatus::denied, false, all, QStringLiteral("Permission 1 of 2"),
         QStringLiteral("Permission 2 of 2")},
        {PermStatus::granted,
         false,
         {WizardStep::welcome, WizardStep::accessibility, WizardStep::ready},
         {},
         QStringLiteral("Permission 1 of 1")},
        {PermStatus::unknown, true, all, QStringLiteral("Permission 1 of 1"),
         QStringLiteral("Optional")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mic) * 10 + int(c.synthetic));
        setPermissions(c.mic, false);
        system.keys = true;
        system.synthetic = c.synthetic;
        TestSupport::await(perms.refresh());
        WelcomeWizard fresh{{perms, clock, [] { return false; }, [] { return Key::fn; }}, {}};
        EXPECT_EQ(fresh.pagesShown(), c.pages);
        fresh.advance();
        if (!c.micEyebrow.isEmpty()) {
            EXPECT_EQ(fresh.permissionPage(PermissionKind::microphone).eyebrow, c.micEyebrow);
        }
        EXPECT_EQ(fresh.permissionPage(PermissionKind::accessibility).eyebrow, c.axEyebrow);
        // A grant on the way keeps the count the user started with.
        system.microphoneAnswer = Authorization::granted;
        TestSupport::await(perms.refresh());
        EXPECT_EQ(fresh.pagesShown(), c.pages);
    }
}

TEST_F(WelcomeWizardTest, withoutACloudServiceTheReadyPageLeadsToTheModelDownload) {
    bool installed = false;
    int downloads = 0;
    WelcomeWizard offline{{perms, clock, [this] { return signedIn; }, [this] { return key; }, false,
                           [&installed] { return installed; }},
                          {{},
                           {},
                           {},
                           [this] { ++dismissals; },
                           [this] { ++signIns; },
                           [&downloads] { ++downloads; }}};
    setPermissions(PermStatus::granted, true);
    EXPECT_EQ(offline.readyPage().primary, ReadyPage::Action::downloadModel);
    offline.finish();
    EXPECT_EQ(downloads, 1);
    // Whatever is missing, the download comes first; the permission is the second button,
    // and "Not now" ends the wizard.
    setPermissions(PermStatus::denied, false);
    EXPECT_EQ(offline.readyPage().primary, ReadyPage::Action::downloadModel);
    offline.finish();
    EXPECT_EQ(downloads, 2);
    offline.finishSecondary();
    EXPECT_EQ(offline.step(), WizardStep::microphone);
    offline.finishWithoutIt();
    EXPECT_EQ(dismissals, 1);
    setPermissions(PermStatus::granted, true);
    installed = true;
    EXPECT_EQ(offline.readyPage().primary, ReadyPage::Action::done);
    offline.finish();
    EXPECT_EQ(dismissals, 2);
    EXPECT_EQ(signIns, 0);
}

struct ReadyCase {
    QList<PermissionKind> missing;
    bool signedIn;
    Key key;
    QString title;
    QString primary;
    QString text;
    QStringList footer;
    QString holdRow;
    bool cloudService = true;
    bool modelInstalled = false;
    QString secondary = {};
    QString skip = {};
};

TEST(WizardText, theReadyPageForEachStateAndKey) {
    const QString later = QStringLiteral(
        " turned on. You can also do this later from the Voxmire icon in your system tray.");
    const QString onThisComputer = QStringLiteral(
        "Voxmire turns your voice into text on this computer, with a speech model it downloads "
        "once.");
    const QStringList bothLines{QStringLiteral("Voxmire lives in your system tray."),
                                QStringLiteral("Click its icon anytime to change settings.")};
    const QString fnRow =
        QStringLiteral("Hold the Fn key and speak. On some keyboards it shows a globe.");
    const ReadyCase cases[] = {
        {{},
         true,
         Key::fn,
         QStringLiteral("You're set up."),
         QStringLiteral("Done"),
         QStringLiteral("Here is all there is to it."),
         bothLines,
         fnRow},
        {{},
         false,
         Key::rightAlt,
         QStringLiteral("You're set up."),
         QStringLiteral("Sign in"),
         QStringLiteral("Here is all there is to it."),
         {QStringLiteral("Voxmire lives in your system tray.")},
         QStringLiteral("Hold the Right Alt key and speak.")},
        {{PermissionKind::microphone, PermissionKind::accessibility},
         true,
         Key::fn,
         QStringLiteral("One thing left."),
         QStringLiteral("Turn on Microphone"),
         QStringLiteral("Voxmire can't dictate until Microphone and Accessibility are") + later,
         {},
         {},
         true,
         false,
         QStringLiteral("Finish without it")},
        {{PermissionKind::accessibility},
         false,
         Key::ctrlAlt,
         QStringLiteral("One thing left."),
         QStringLiteral("Turn on Accessibility"),
         QStringLiteral("Voxmire can't dictate until Accessibility is") + later,
         {},
         {},
         true,
         false,
         QStringLiteral("Finish without it")},
        // Without a cloud service: the model's download in place of the sign-in, whatever
        // is missing, then done; the page says when the model is already there.
        {{},
         false,
         Key::rightAlt,
         QStringLiteral("One download left."),
         QStringLiteral("Download the model"),
         onThisComputer +
             QStringLiteral(
                 " Download it now, or later from the Voxmire icon in your system tray."),
         bothLines,
         QStringLiteral("Hold the Right Alt key and speak."),
         false,
         false,
         {},
         QStringLiteral("Not now")},
        {{PermissionKind::microphone},
         false,
         Key::fn,
         QStringLiteral("Two things left."),
         QStringLiteral("Download the model"),
         onThisComputer +
             QStringLiteral(" And Voxmire can't dictate until Microphone is turned on. You can "
                            "do both later from the Voxmire icon in your system tray."),
         {},
         {},
         false,
         false,
         QStringLiteral("Turn on Microphone"),
         QStringLiteral("Not now")},
        {{},
         false,
         Key::fn,
         QStringLiteral("You're set up."),
         QStringLiteral("Done"),
         QStringLiteral(
             "The speech model is already on this computer. Here is all there is to it."),
         bothLines,
         fnRow,
         false,
         true},
        {{PermissionKind::microphone},
         false,
         Key::fn,
         QStringLiteral("One thing left."),
         QStringLiteral("Turn on Microphone"),
         QStringLiteral("Voxmire can't dictate until Microphone is") + later +
             QStringLiteral(" The speech model is already on this computer."),
         {},
         {},
         false,
         true,
         QStringLiteral("Finish without it")},
    };
    for (const ReadyCase& c : cases) {
        SCOPED_TRACE(c.title.toStdString() + " " + c.primary.toStdString());
        const ReadyPage page =
            readyPage(c.missing, c.signedIn, c.key, c.cloudService, c.modelInstalled);
        EXPECT_EQ(page.title, c.title);
        EXPECT_EQ(page.primaryTitle, c.primary);
        EXPECT_EQ(page.text, c.text);
        EXPECT_EQ(page.footer, c.footer);
        EXPECT_EQ(page.secondaryTitle, c.secondary);
        EXPECT_EQ(page.skipTitle, c.skip);
        EXPECT_FALSE(page.text.contains(QStringLiteral("cloud"), Qt::CaseInsensitive));
        if (!c.holdRow.isEmpty()) {
            EXPECT_EQ(page.rows.value(0),
                      QStringLiteral("Click into any text field: Mail, Notes, your code editor."));
            EXPECT_EQ(page.rows.value(1), c.holdRow);
        }
        if (!c.missing.isEmpty()) {
            EXPECT_EQ(page.fix, c.missing.first());
        }
    }
    EXPECT_EQ(readyPage({}, true, Key::ctrlAlt).rows.value(1),
              QStringLiteral("Hold Ctrl and Alt together and speak."));
}

TEST(WizardText, permissionLinesTitlesAndSubtitles) {
    EXPECT_EQ(permissionStatusLine(PermissionKind::microphone, PermStatus::granted),
              QStringLiteral("Microphone is on."));
    EXPECT_EQ(permissionStatusLine(PermissionKind::accessibility, PermStatus::granted),
              QStringLiteral("Accessibility is on."));
    EXPECT_EQ(permissionPrimaryTitle(PermissionKind::microphone, PermStatus::unknown),
              QStringLiteral("Allow microphone"));
    EXPECT_EQ(permissionPrimaryTitle(PermissionKind::microphone, PermStatus::denied),
              QStringLiteral("Open Microphone settings"));
    EXPECT_EQ(permissionPrimaryTitle(PermissionKind::accessibility, PermStatus::unknown),
              QStringLiteral("Open Accessibility settings"));
    EXPECT_EQ(missingPermissionList({}), QString());
    EXPECT_NE(welcomeSubtitle(0), welcomeSubtitle(1));
    EXPECT_NE(welcomeSubtitle(1), welcomeSubtitle(2));
    EXPECT_EQ(welcomeSubtitle(2), welcomeSubtitle(5));
    EXPECT_EQ(permissionPageText(PermissionKind::accessibility, PagePosition{2, 2}).eyebrow,
              QStringLiteral("Permission 2 of 2"));
    EXPECT_EQ(permissionPageText(PermissionKind::accessibility, std::nullopt).eyebrow,
              QStringLiteral("Optional"));
    EXPECT_TRUE(permissionStatusLine(PermissionKind::accessibility, PermStatus::denied, true)
                    .contains(QStringLiteral("dictation works either way")));
}

}  // namespace
