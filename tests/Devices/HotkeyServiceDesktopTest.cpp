#include <gtest/gtest.h>
#include <QProcess>

#include "Devices/HotkeyService.h"
#include "Platform/Keys/LevelThreeShift.h"
#include "Platform/Keys/X11KeySource.h"
#include "harness/TestSupport.h"
#include "harness/desktop/PrivateXServer.h"
#include "harness/desktop/XTestKeyboard.h"
#include "harness/fakes/FakeClock.h"

namespace {

using Choice = HotkeyService::Choice;
using TestSupport::spinUntil;
using namespace std::chrono_literals;

class HotkeyServiceDesktopTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start());
        keyboard = std::make_unique<XTestKeyboard>(server.name());
        ASSERT_TRUE(keyboard->isOpen());
    }

    std::unique_ptr<HotkeyService> makeService(QByteArray displayName) {
        HotkeyService::Dependencies dependencies{
            [displayName](KeySource::Chord) { return std::make_unique<X11KeySource>(displayName); },
            [] { return true; },
            [] { return false; },
            [this] { return hotkeyStored; },
            [displayName] { return LevelThreeShift::onX11(displayName); },
        };
        auto service = std::make_unique<HotkeyService>(clock, dependencies);
        service->onPress = [this] { ++presses; };
        service->onRelease = [this] { ++releases; };
        return service;
    }

    int xdotool(const QStringList& arguments) { return run("xdotool", arguments); }

    int run(const QString& program, const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", QString::fromLatin1(server.name()));
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        process.waitForFinished();
        return process.exitCode();
    }

    // Waits for the expected counts, then a little longer for anything extra.
    void expectEdges(int expectedPresses, int expectedReleases) {
        spinUntil([&] { return presses >= expectedPresses && releases >= expectedReleases; }, 5s);
        spinUntil([] { return false; }, 150ms);
        EXPECT_EQ(presses, expectedPresses);
        EXPECT_EQ(releases, expectedReleases);
    }

    FakeClock clock;
    PrivateXServer server;
    std::unique_ptr<XTestKeyboard> keyboard;
    bool hotkeyStored = true;
    int presses = 0;
    int releases = 0;
};

TEST_F(HotkeyServiceDesktopTest, rightAltGivesOnePressAndOneReleaseWhateverElseIsTyped) {
    auto service = makeService(server.name());
    service->setHotkey(Choice::rightAlt);
    ASSERT_TRUE(service->start());

    keyboard->press(XTestKeyboard::altR);
    keyboard->press(XTestKeyboard::shiftL);
    keyboard->press(XTestKeyboard::letterA);
    keyboard->release(XTestKeyboard::letterA);
    keyboard->release(XTestKeyboard::shiftL);
    keyboard->press(XTestKeyboard::altL);
    keyboard->release(XTestKeyboard::altL);
    keyboard->release(XTestKeyboard::altR);
    expectEdges(1, 1);

    keyboard->press(XTestKeyboard::level3Shift);
    keyboard->release(XTestKeyboard::level3Shift);
    expectEdges(1, 1);
}

TEST_F(HotkeyServiceDesktopTest, controlAltGivesOnePressAndOneRelease) {
    auto service = makeService(server.name());
    service->setHotkey(Choice::ctrlAlt);
    ASSERT_TRUE(service->start());

    keyboard->press(XTestKeyboard::controlL);
    expectEdges(0, 0);
    keyboard->press(XTestKeyboard::altL);
    keyboard->press(XTestKeyboard::letterA);
    keyboard->release(XTestKeyboard::letterA);
    keyboard->release(XTestKeyboard::controlL);
    keyboard->release(XTestKeyboard::altL);
    expectEdges(1, 1);
}

// On a German layout Right Alt is AltGr: held a second for an @, it starts nothing with the
// default settings, whose key there is Ctrl+Alt. A Right Alt the user chose stays.
TEST_F(HotkeyServiceDesktopTest, onAGermanLayoutTheDefaultKeyLeavesAltGrAlone) {
    ASSERT_EQ(run("setxkbmap", {"-layout", "de"}), 0);
    ASSERT_TRUE(LevelThreeShift::onX11(server.name()));
    hotkeyStored = false;
    auto service = makeService(server.name());
    service->setHotkey(Choice::fn);
    ASSERT_TRUE(service->start());
    EXPECT_EQ(service->currentHotkey(), Choice::ctrlAlt);

    keyboard->press(XTestKeyboard::altR);
    spinUntil([] { return false; }, 1s);
    keyboard->press(XTestKeyboard::letterQ);
    keyboard->release(XTestKeyboard::letterQ);
    keyboard->release(XTestKeyboard::altR);
    expectEdges(0, 0);

    hotkeyStored = true;
    service->setHotkey(Choice::rightAlt);
    EXPECT_EQ(service->currentHotkey(), Choice::rightAlt);
    keyboard->press(XTestKeyboard::altR);
    keyboard->release(XTestKeyboard::altR);
    expectEdges(1, 1);
}

// The layout switched while the service runs (`setxkbmap`, as a user switches): the default
// key leaves Right Alt while it is AltGr and comes back after; a Right Alt the user chose
// stays, and its hold that types an @ is told apart.
TEST_F(HotkeyServiceDesktopTest, aLayoutSwitchedWhileRunningIsFollowed) {
    hotkeyStored = false;
    auto service = makeService(server.name());
    int typings = 0;
    service->onTyping = [&] { ++typings; };
    service->setHotkey(Choice::fn);
    ASSERT_TRUE(service->start());
    ASSERT_EQ(service->currentHotkey(), Choice::rightAlt);
    const auto typeAt = [&] {
        keyboard->press(XTestKeyboard::altR);
        keyboard->press(XTestKeyboard::letterQ);
        keyboard->release(XTestKeyboard::letterQ);
        keyboard->release(XTestKeyboard::altR);
    };

    ASSERT_EQ(run("setxkbmap", {"-layout", "de"}), 0);
    ASSERT_TRUE(spinUntil([&] { return service->currentHotkey() == Choice::ctrlAlt; }, 5s));
    typeAt();
    expectEdges(0, 0);

    hotkeyStored = true;
    service->setHotkey(Choice::rightAlt);
    typeAt();
    expectEdges(1, 1);
    EXPECT_EQ(typings, 1);

    hotkeyStored = false;
    service->setHotkey(Choice::fn);
    ASSERT_EQ(run("setxkbmap", {"-layout", "us"}), 0);
    EXPECT_TRUE(spinUntil([&] { return service->currentHotkey() == Choice::rightAlt; }, 5s));
}

// Keys that programs type through XTest (xdotool here, our own paste in the application)
// never operate the dictation key.
TEST_F(HotkeyServiceDesktopTest, xdotoolKeysOfEachChoiceFireNothing) {
    auto service = makeService(server.name());
    service->setHotkey(Choice::rightAlt);
    ASSERT_TRUE(service->start());
    for (const auto& [choice, keys] :
         {std::pair{Choice::rightAlt, QStringLiteral("Alt_R")},
          std::pair{Choice::ctrlAlt, QStringLiteral("Control_L+Alt_L")}}) {
        service->setHotkey(choice);
        ASSERT_EQ(xdotool({QStringLiteral("keydown"), keys}), 0);
        ASSERT_EQ(xdotool({QStringLiteral("keyup"), keys}), 0);
        expectEdges(0, 0);
    }
}

struct OutageCase {
    const char* name;
    bool heldAfterRestore;
};

class ConnectionOutage : public HotkeyServiceDesktopTest,
                         public testing::WithParamInterface<OutageCase> {};

// The connection to the X server is cut while the key is held and comes back; the
// watchdog reconnects and exactly one release ends the hold.
TEST_P(ConnectionOutage, endsAHoldWithExactlyOneRelease) {
    auto service = makeService(server.name());
    service->setHotkey(Choice::rightAlt);
    ASSERT_TRUE(service->start());
    keyboard->press(XTestKeyboard::altR);
    expectEdges(1, 0);
    // Our own connection would end the process when the server goes.
    keyboard.reset();
    ASSERT_TRUE(server.restart());
    XTestKeyboard restoredKeyboard(server.name());
    ASSERT_TRUE(restoredKeyboard.isOpen());
    if (GetParam().heldAfterRestore)
        restoredKeyboard.press(XTestKeyboard::altR);

    clock.advance(HotkeyService::watchdogInterval);
    ASSERT_TRUE(service->isRunning());
    if (GetParam().heldAfterRestore) {
        expectEdges(1, 0);
        restoredKeyboard.release(XTestKeyboard::altR);
    }
    expectEdges(1, 1);

    clock.advance(HotkeyService::watchdogInterval * 3);
    restoredKeyboard.press(XTestKeyboard::altR);
    restoredKeyboard.release(XTestKeyboard::altR);
    expectEdges(2, 2);
    service.reset();
}

INSTANTIATE_TEST_SUITE_P(HotkeyServiceDesktop, ConnectionOutage,
                         testing::Values(OutageCase{"keyUpMeanwhile", false},
                                         OutageCase{"keyStillHeld", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The session's own choice: X11 is there, no keyboard is readable (so no Fn key), nothing
// is stored: the default key in effect is Right Alt, and it can be watched.
TEST(HotkeyServiceSystemDesktop, defaultKeyWithoutAnFnKeyIsRightAltOnX11) {
    HotkeyService service;
    service.setHotkey(Choice::fn);
    EXPECT_EQ(service.currentHotkey(), Choice::rightAlt);
    EXPECT_FALSE(service.isObservable(Choice::fn));
    EXPECT_TRUE(service.isObservable(Choice::ctrlAlt));
    EXPECT_TRUE(service.start());
}

}  // namespace
