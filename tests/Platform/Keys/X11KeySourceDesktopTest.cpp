#include <gtest/gtest.h>
#include <QProcess>
#include <QSignalSpy>

#include "Platform/Keys/X11KeySource.h"
#include "Platform/TextInput/X11KeySynth.h"
#include "harness/TestSupport.h"
#include "harness/desktop/PrivateXServer.h"
#include "harness/desktop/XTestKeyboard.h"

namespace {

using Key = KeySource::Key;
using TestSupport::spinUntil;

class X11KeySourceTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start());
        keyboard = std::make_unique<XTestKeyboard>(server.name());
        source = std::make_unique<X11KeySource>(server.name());
        spy = std::make_unique<QSignalSpy>(source.get(), &KeySource::keyChanged);
        ASSERT_TRUE(keyboard->isOpen());
        ASSERT_TRUE(source->install()) << source->failureReason().toStdString();
    }

    // Every event the source delivered, in order, once `count` have come.
    std::vector<std::pair<Key, bool>> eventsAfter(int count) {
        spinUntil([&] { return spy->count() >= count; }, std::chrono::seconds(5));
        // Anything further would have arrived with these.
        spinUntil([] { return false; }, std::chrono::milliseconds(100));
        std::vector<std::pair<Key, bool>> events;
        for (const QList<QVariant>& args : *spy)
            events.emplace_back(args[0].value<Key>(), args[1].toBool());
        return events;
    }

    PrivateXServer server;
    std::unique_ptr<XTestKeyboard> keyboard;
    std::unique_ptr<X11KeySource> source;
    std::unique_ptr<QSignalSpy> spy;
};

// Of the other keys only the presses come, so that a key typed during a hold is seen.
TEST_F(X11KeySourceTest, deliversTheWatchedKeysByKeyCodeAndThePressesOfOthers) {
    keyboard->press(XTestKeyboard::letterA);
    keyboard->release(XTestKeyboard::letterA);
    keyboard->press(XTestKeyboard::level3Shift);
    keyboard->release(XTestKeyboard::level3Shift);
    keyboard->press(XTestKeyboard::altR);
    keyboard->press(XTestKeyboard::controlL);
    keyboard->release(XTestKeyboard::controlL);
    keyboard->release(XTestKeyboard::altR);
    keyboard->press(XTestKeyboard::altL);
    keyboard->release(XTestKeyboard::altL);

    const std::vector<std::pair<Key, bool>> expected{
        {Key::other, true},       {Key::other, true},        {Key::rightAlt, true},
        {Key::leftControl, true}, {Key::leftControl, false}, {Key::rightAlt, false},
        {Key::leftAlt, true},     {Key::leftAlt, false}};
    EXPECT_EQ(eventsAfter(8), expected);
}

// Our paste lets go of the held key, types Ctrl+V and presses the key again, all through
// the XTest keyboard: none of it is the user's, so the hold stays one press and one release.
TEST_F(X11KeySourceTest, keysTypedThroughXTestBesideAHeldKeyAreNotTheUsers) {
    X11KeySynth synth(server.name());
    ASSERT_TRUE(synth.isAvailable());
    keyboard->press(XTestKeyboard::altR);
    ASSERT_TRUE(synth.post(KeySynth::Chord::ctrlV));
    ASSERT_TRUE(synth.post(KeySynth::Chord::ctrlShiftV));
    keyboard->release(XTestKeyboard::altR);

    const std::vector<std::pair<Key, bool>> expected{{Key::rightAlt, true}, {Key::rightAlt, false}};
    EXPECT_EQ(eventsAfter(2), expected);
}

TEST_F(X11KeySourceTest, liveKeysAreTheKeysHeldRightNow) {
    keyboard->press(XTestKeyboard::altR);
    keyboard->press(XTestKeyboard::controlL);
    keyboard->press(XTestKeyboard::letterA);
    EXPECT_EQ(source->liveKeys(), (KeySource::KeySet{Key::rightAlt, Key::leftControl}));
    keyboard->release(XTestKeyboard::letterA);
    keyboard->release(XTestKeyboard::controlL);
    keyboard->release(XTestKeyboard::altR);
    EXPECT_EQ(source->liveKeys(), KeySource::KeySet{});
}

TEST_F(X11KeySourceTest, reselectingAndReinstallingKeepDelivering) {
    EXPECT_TRUE(source->isEnabled());
    EXPECT_TRUE(source->reenable());
    ASSERT_TRUE(source->install());
    keyboard->press(XTestKeyboard::altR);
    keyboard->release(XTestKeyboard::altR);
    EXPECT_EQ(eventsAfter(2).size(), 2u);

    source->uninstall();
    EXPECT_FALSE(source->isEnabled());
    EXPECT_FALSE(source->reenable());
    EXPECT_EQ(source->liveKeys(), std::nullopt);
}

// A user switching layouts (`setxkbmap`) is told, and keys go on coming. (Notifications read
// together are told as one.)
TEST_F(X11KeySourceTest, aLayoutSwitchIsTold) {
    QSignalSpy layouts(source.get(), &KeySource::keyboardLayoutChanged);
    QProcess setxkbmap;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", QString::fromLatin1(server.name()));
    setxkbmap.setProcessEnvironment(environment);
    setxkbmap.start("setxkbmap", {"-layout", "de"});
    ASSERT_TRUE(setxkbmap.waitForFinished());
    ASSERT_EQ(setxkbmap.exitCode(), 0);
    keyboard->press(XTestKeyboard::altR);
    keyboard->release(XTestKeyboard::altR);
    EXPECT_EQ(eventsAfter(2).size(), 2u);
    EXPECT_GE(layouts.count(), 1);
}

TEST(X11KeySource, anUnreachableDisplayIsAFailureWithAReason) {
    X11KeySource source(":4711");
    EXPECT_FALSE(X11KeySource::isAvailable(":4711"));
    EXPECT_FALSE(source.install());
    EXPECT_FALSE(source.failureReason().isEmpty());
    EXPECT_FALSE(source.canSee(Key::fn));
    EXPECT_TRUE(source.canSee(Key::rightAlt));
}

}  // namespace
