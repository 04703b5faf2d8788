#include <gtest/gtest.h>
#include <QCoreApplication>

#include "Devices/HotkeyService.h"
#include "harness/LogCapture.h"
#include "harness/fakes/FakeClock.h"
#include "harness/fakes/FakeKeySource.h"

namespace {

using Choice = HotkeyService::Choice;
using Key = KeySource::Key;
using namespace std::chrono_literals;

class HotkeyServiceTest : public testing::Test {
protected:
    void SetUp() override { service = make(); }

    std::unique_ptr<HotkeyService> make() {
        HotkeyService::Dependencies dependencies{
            [this](KeySource::Chord chord) {
                return std::make_unique<FakeKeySource>(desk, chord == KeySource::Chord::fn);
            },
            [this] { return keyAccess; },
            [this] { return fnVisible; },
            [this] { return hotkeyStored; },
            [this] { return altGr; },
        };
        auto made = std::make_unique<HotkeyService>(clock, dependencies);
        made->onPress = [this] { ++presses; };
        made->onRelease = [this] { ++releases; };
        made->onTyping = [this] { ++typings; };
        QObject::connect(made.get(), &HotkeyService::keyInEffectChangedByLayout,
                         [this](Choice key) { layoutKeys.push_back(key); });
        return made;
    }

    bool startWith(Choice choice) {
        service->setHotkey(choice);
        return service->start();
    }

    // Edges are delivered later on the main thread.
    void deliver() { QCoreApplication::processEvents(); }

    FakeKeySource& source() { return *desk.current; }

    FakeClock clock;
    FakeKeySource::Desk desk;
    bool keyAccess = true;
    bool fnVisible = false;
    bool hotkeyStored = true;
    bool altGr = false;
    int presses = 0;
    int releases = 0;
    int typings = 0;
    std::vector<Choice> layoutKeys;
    LogCapture log;
    std::unique_ptr<HotkeyService> service;
};

TEST_F(HotkeyServiceTest, holdingTheKeyGivesOnePressAndOneReleaseOnTheMainLoop) {
    ASSERT_TRUE(startWith(Choice::rightAlt));
    EXPECT_TRUE(log.lines().contains("hotkey tap installed and enabled"));

    source().key(Key::rightAlt, true);
    EXPECT_EQ(presses, 0);
    deliver();
    EXPECT_EQ(presses, 1);
    source().key(Key::leftControl, true);
    source().key(Key::leftControl, false);
    source().key(Key::rightAlt, false);
    deliver();
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(releases, 1);
    EXPECT_TRUE(log.lines().contains("[hotkey] keydown fired"));
    EXPECT_TRUE(log.lines().contains("[hotkey] keyup fired"));
}

// The permissions are looked at again (the welcome window, the tray's recheck) while the
// key may be down: the running source stays, and the take ends at the release.
TEST_F(HotkeyServiceTest, startingAgainKeepsTheRunningSourceAndTheHeldKey) {
    ASSERT_TRUE(startWith(Choice::rightAlt));
    source().key(Key::rightAlt, true);
    EXPECT_TRUE(service->start());
    source().key(Key::rightAlt, false);
    deliver();
    EXPECT_EQ(desk.installs, 1);
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(releases, 1);
}

TEST_F(HotkeyServiceTest, withoutKeyAccessNothingIsInstalled) {
    keyAccess = false;
    EXPECT_FALSE(startWith(Choice::rightAlt));
    EXPECT_EQ(desk.installs, 0);
    EXPECT_TRUE(log.lines().contains("Accessibility not granted — caller should request"));
    EXPECT_EQ(service->whyNotInstalled(), "Accessibility not yet granted");
}

TEST_F(HotkeyServiceTest, aKeyTheSourceCannotSeeIsNotClaimed) {
    EXPECT_FALSE(startWith(Choice::fn));
    EXPECT_FALSE(service->isRunning());
    EXPECT_EQ(desk.current, nullptr);
    EXPECT_EQ(log.lines().filter("the Fn key cannot be seen through fake").size(), 1);
    clock.advance(30s);
    EXPECT_EQ(desk.installs, 1);

    desk.seesFn = true;
    EXPECT_TRUE(service->start());
    EXPECT_TRUE(source().wantsFn());
}

TEST_F(HotkeyServiceTest, observableKeysFollowKeyAccessAndTheFnKey) {
    EXPECT_FALSE(service->isObservable(Choice::fn));
    EXPECT_TRUE(service->isObservable(Choice::rightAlt));
    fnVisible = true;
    keyAccess = false;
    EXPECT_TRUE(service->isObservable(Choice::fn));
    EXPECT_FALSE(service->isObservable(Choice::ctrlAlt));
}

TEST_F(HotkeyServiceTest, sourceThatFailsDespiteKeyAccessIsRetriedByTheWatchdog) {
    desk.installWorks = false;
    EXPECT_FALSE(startWith(Choice::ctrlAlt));
    EXPECT_FALSE(service->isRunning());
    desk.installWorks = true;
    clock.advance(5s);
    EXPECT_TRUE(service->isRunning());
    EXPECT_EQ(desk.installs, 2);
}

// A source that answers its install at once and finds out later (sway's bindings planned on
// a worker): a refused key is not tried again until another is chosen; any other failure is.
TEST_F(HotkeyServiceTest, anInstallThatFailsLaterIsToldWithItsReason) {
    ASSERT_TRUE(startWith(Choice::rightAlt));
    EXPECT_TRUE(service->whyNotInstalled().isEmpty());
    source().failLater(true, "Right Alt is already bound in your sway configuration");
    deliver();
    EXPECT_FALSE(service->isRunning());
    EXPECT_EQ(service->whyNotInstalled(),
              "the Right Alt key cannot be seen through fake — choose another dictation key "
              "(Right Alt is already bound in your sway configuration)");
    EXPECT_TRUE(log.lines().contains(service->whyNotInstalled()));
    clock.advance(30s);
    EXPECT_EQ(desk.installs, 1);
    service->setHotkey(Choice::ctrlAlt);
    EXPECT_TRUE(service->isRunning());

    source().failLater(false, "the configuration was not read in time");
    deliver();
    EXPECT_FALSE(service->isRunning());
    EXPECT_EQ(service->whyNotInstalled(),
              "fake key source could not start: the configuration was not read in time");
    clock.advance(5s);
    EXPECT_TRUE(service->isRunning());
    EXPECT_EQ(desk.installs, 3);
}

struct DefaultKeyCase {
    Choice setting;
    bool stored;
    bool fnVisible;
    bool altGr;
    Choice effective;
};

TEST(HotkeyServiceDefaultKey, fnGivesWayToRightAltOrWhereItIsAltGrToCtrlAltOnlyWhenNotChosen) {
    const DefaultKeyCase cases[] = {
        {Choice::fn, false, false, false, Choice::rightAlt},
        {Choice::fn, false, false, true, Choice::ctrlAlt},
        {Choice::fn, false, true, true, Choice::fn},
        {Choice::fn, true, false, true, Choice::fn},
        {Choice::ctrlAlt, false, false, false, Choice::ctrlAlt},
        {Choice::rightAlt, true, true, false, Choice::rightAlt},
        // A Right Alt the user chose stays, AltGr or not.
        {Choice::rightAlt, true, false, true, Choice::rightAlt},
    };
    for (const DefaultKeyCase& c : cases) {
        EXPECT_EQ(HotkeyService::effectiveHotkey(c.setting, c.stored, c.fnVisible, c.altGr),
                  c.effective)
            << int(c.setting) << c.stored << c.fnVisible << c.altGr;
    }
}

TEST_F(HotkeyServiceTest, unstoredDefaultWithoutFnKeyUsesRightAlt) {
    hotkeyStored = false;
    ASSERT_TRUE(startWith(Choice::fn));
    EXPECT_EQ(service->currentHotkey(), Choice::rightAlt);
    source().key(Key::rightAlt, true);
    deliver();
    EXPECT_EQ(presses, 1);
}

TEST_F(HotkeyServiceTest, unstoredDefaultWhereRightAltIsAltGrUsesCtrlAlt) {
    hotkeyStored = false;
    altGr = true;
    ASSERT_TRUE(startWith(Choice::fn));
    EXPECT_EQ(service->currentHotkey(), Choice::ctrlAlt);
    source().key(Key::rightAlt, true);
    deliver();
    EXPECT_EQ(presses, 0);
}

// The user switches layouts while the application runs: the default key follows as it
// would at a launch under the new layout, and says so once per change.
TEST_F(HotkeyServiceTest, aLayoutChangeWhileRunningMovesTheDefaultKeyOffAltGrAndBack) {
    hotkeyStored = false;
    ASSERT_TRUE(startWith(Choice::fn));
    ASSERT_EQ(service->currentHotkey(), Choice::rightAlt);

    altGr = true;
    source().changeLayout();
    deliver();
    EXPECT_EQ(service->currentHotkey(), Choice::ctrlAlt);
    EXPECT_EQ(layoutKeys, std::vector{Choice::ctrlAlt});
    EXPECT_TRUE(log.lines().contains("dictation key in effect → Ctrl+Alt"));
    source().key(Key::rightAlt, true);
    source().key(Key::other, true);
    source().key(Key::rightAlt, false);
    deliver();
    EXPECT_EQ(presses + releases + typings, 0);

    // A notification that changes nothing of Right Alt says nothing.
    source().changeLayout();
    deliver();
    EXPECT_EQ(layoutKeys.size(), 1u);

    altGr = false;
    source().changeLayout();
    deliver();
    EXPECT_EQ(service->currentHotkey(), Choice::rightAlt);
    EXPECT_EQ(layoutKeys, (std::vector{Choice::ctrlAlt, Choice::rightAlt}));
    source().key(Key::rightAlt, true);
    deliver();
    EXPECT_EQ(presses, 1);
}

// A Right Alt the user chose stays through the change; where it is AltGr, a hold during which
// another key goes down typed a character, told once before the hold's release.
TEST_F(HotkeyServiceTest, aChosenRightAltThatTypesACharacterIsToldApartFromDictation) {
    ASSERT_TRUE(startWith(Choice::rightAlt));
    const auto holdTyping = [this] {
        source().key(Key::rightAlt, true);
        source().key(Key::other, true);
        source().key(Key::other, false);
        source().key(Key::other, true);
        source().key(Key::rightAlt, false);
        deliver();
    };
    holdTyping();
    EXPECT_EQ(typings, 0);

    altGr = true;
    source().changeLayout();
    deliver();
    EXPECT_EQ(service->currentHotkey(), Choice::rightAlt);
    EXPECT_TRUE(layoutKeys.empty());
    std::vector<QString> order;
    service->onPress = [&] { order.push_back("press"); };
    service->onTyping = [&] { order.push_back("typing"); };
    service->onRelease = [&] { order.push_back("release"); };
    holdTyping();
    EXPECT_EQ(order, (std::vector<QString>{"press", "typing", "release"}));
}

// A layout toggled with the key held (both Alt keys, say): a key that stays in effect keeps
// its hold until its own release; a key that gives way ends its hold with a release.
TEST_F(HotkeyServiceTest, aLayoutChangeDuringAHoldKeepsItOrEndsItWithOneRelease) {
    ASSERT_TRUE(startWith(Choice::rightAlt));
    source().key(Key::rightAlt, true);
    altGr = true;
    source().changeLayout();
    deliver();
    EXPECT_EQ(releases, 0);
    source().key(Key::rightAlt, false);
    deliver();
    EXPECT_EQ(releases, 1);

    altGr = false;
    hotkeyStored = false;
    service->setHotkey(Choice::fn);
    source().key(Key::rightAlt, true);
    altGr = true;
    source().changeLayout();
    deliver();  // the layout is looked at
    deliver();  // the release that fires
    EXPECT_EQ(presses, 2);
    EXPECT_EQ(releases, 2);
    EXPECT_TRUE(log.lines().contains("[hotkey] the layout change ended the hold, firing release"));
    source().key(Key::rightAlt, false);
    deliver();
    EXPECT_EQ(releases, 2);
}

TEST_F(HotkeyServiceTest, stopOrAChangeOfKeyWhileHeldFiresNoRelease) {
    ASSERT_TRUE(startWith(Choice::rightAlt));
    source().key(Key::rightAlt, true);
    service->setHotkey(Choice::ctrlAlt);
    source().key(Key::rightAlt, false);
    deliver();
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(releases, 0);

    source().key(Key::leftControl, true);
    source().key(Key::leftAlt, true);
    service->stop();
    deliver();
    EXPECT_EQ(presses, 2);
    EXPECT_EQ(releases, 0);
    EXPECT_FALSE(service->isRunning());
    EXPECT_TRUE(log.lines().contains("hotkey service stopped"));
    clock.advance(30s);
    EXPECT_EQ(desk.installs, 1);
}

TEST_F(HotkeyServiceTest, switchingBetweenFnAndOtherKeysChangesTheSource) {
    desk.seesFn = false;
    ASSERT_TRUE(startWith(Choice::ctrlAlt));
    desk.seesFn = true;
    service->setHotkey(Choice::fn);
    ASSERT_TRUE(service->isRunning());
    EXPECT_TRUE(source().wantsFn());
    EXPECT_EQ(desk.installs, 2);
}

TEST_F(HotkeyServiceTest, aKeyThatCannotBeSeenGivesWayToTheNextKeyChosen) {
    desk.seesFn = false;
    EXPECT_FALSE(startWith(Choice::fn));
    EXPECT_FALSE(service->isRunning());
    service->setHotkey(Choice::ctrlAlt);
    EXPECT_TRUE(service->isRunning());
}

TEST_F(HotkeyServiceTest, edgeIsDroppedWhenTheServiceIsGoneBeforeDelivery) {
    ASSERT_TRUE(startWith(Choice::rightAlt));
    source().key(Key::rightAlt, true);
    service.reset();
    deliver();
    EXPECT_EQ(presses, 0);
}

TEST_F(HotkeyServiceTest, disabledDeliveryIsSelectedAgainAtOnce) {
    ASSERT_TRUE(startWith(Choice::rightAlt));
    source().loseDelivery(true);
    EXPECT_TRUE(source().isEnabled());
    source().key(Key::rightAlt, true);
    deliver();
    EXPECT_EQ(presses, 1);
}

TEST_F(HotkeyServiceTest, watchdogFiresTheReleaseLostWhileDeliveryWasDown) {
    ASSERT_TRUE(startWith(Choice::rightAlt));
    source().key(Key::rightAlt, true);
    source().loseDelivery(false);
    source().keyUnseen(Key::rightAlt, false);

    clock.advance(4900ms);
    deliver();
    EXPECT_EQ(releases, 0);
    clock.advance(100ms);
    deliver();
    EXPECT_EQ(releases, 1);
    EXPECT_TRUE(log.lines().contains("watchdog: tap disabled by system — re-enabling"));
    EXPECT_TRUE(
        log.lines().contains("[hotkey] watchdog reconcile: shadow drifted, firing release"));

    source().key(Key::leftControl, true);
    source().key(Key::leftControl, false);
    clock.advance(10s);
    deliver();
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(releases, 1);
}

TEST_F(HotkeyServiceTest, enabledDeliveryIsLeftAloneByTheWatchdog) {
    ASSERT_TRUE(startWith(Choice::rightAlt));
    source().key(Key::rightAlt, true);
    // A key change the source never reported is not the watchdog's business while it works.
    source().keyUnseen(Key::rightAlt, false);
    clock.advance(20s);
    deliver();
    EXPECT_EQ(releases, 0);
    EXPECT_EQ(log.lines().filter("watchdog").size(), 0);
}

TEST_F(HotkeyServiceTest, reinstalledSourceKeepsAHeldKeyUntilItsRelease) {
    ASSERT_TRUE(startWith(Choice::ctrlAlt));
    source().key(Key::leftControl, true);
    source().key(Key::leftAlt, true);
    desk.reenableWorks = false;
    source().loseDelivery(false);

    clock.advance(5s);
    deliver();
    EXPECT_TRUE(log.lines().contains("watchdog: re-enable failed — re-installing"));
    EXPECT_EQ(desk.installs, 2);
    EXPECT_EQ(releases, 0);

    source().key(Key::leftAlt, false);
    deliver();
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(releases, 1);
}

TEST_F(HotkeyServiceTest, failedReinstallIsRetriedByTheWatchdog) {
    ASSERT_TRUE(startWith(Choice::rightAlt));
    source().key(Key::rightAlt, true);
    desk.reenableWorks = false;
    desk.installWorks = false;
    source().loseDelivery(true);
    desk.live = {};

    clock.advance(5s);
    EXPECT_FALSE(service->isRunning());
    clock.advance(5s);
    EXPECT_EQ(desk.installs, 3);
    desk.installWorks = true;
    clock.advance(5s);
    deliver();
    EXPECT_TRUE(service->isRunning());
    EXPECT_EQ(releases, 1);
    clock.advance(20s);
    deliver();
    EXPECT_EQ(releases, 1);
}

}  // namespace
