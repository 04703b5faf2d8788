#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>

#include "Platform/Keys/SwayBindingRecord.h"
#include "Platform/Keys/SwayKeySource.h"
#include "Platform/Keys/SwayUserBindings.h"
#include "Platform/Loader/KeySources.h"
#include "harness/TestSupport.h"
#include "harness/desktop/SwayBindingEvents.h"
#include "harness/desktop/SwayUserConfig.h"

namespace {

using Key = KeySource::Key;
using Edge = KeySource::Edge;
using TestSupport::spinUntil;

// Inside scripts/wayland-desktop.sh: keys typed into headless sway through a virtual
// keyboard (wtype), which the compositor matches against the source's bindings.
struct SwayFixture : testing::Test {
    QList<Edge> edges;

    std::unique_ptr<SwayKeySource> installed(std::chrono::milliseconds holdLimit,
                                             KeySource::Chord chord = KeySource::Chord::rightAlt) {
        auto source =
            std::make_unique<SwayKeySource>(qEnvironmentVariable("SWAYSOCK"), chord, holdLimit);
        QObject::connect(source.get(), &KeySource::keyChanged, [this](Key key, bool down) {
            edges.append({key, down});
        });
        EXPECT_TRUE(source->install()) << source->failureReason().toStdString();
        EXPECT_TRUE(spinUntil([&] { return !source->isPlanning(); }));
        // The bindings are in place once sway has answered the commands.
        QProcess::execute("swaymsg", {"-t", "get_version"});
        return source;
    }

    static void type(const QStringList& arguments) {
        ASSERT_EQ(QProcess::execute("wtype", arguments), 0);
    }

    // Whether the bindings of process `pid` (this one unless told) ran while `keys` were
    // typed.
    static bool bindingsRanFor(const QList<QStringList>& keys,
                               qint64 pid = QCoreApplication::applicationPid()) {
        SwayBindingEvents bindings;
        EXPECT_TRUE(bindings.isListening());
        for (const QStringList& arguments : keys)
            type(arguments);
        // Sway reports a binding before it answers a later request.
        QProcess::execute("swaymsg", {"-t", "get_version"});
        spinUntil([] { return false; }, std::chrono::milliseconds(200));
        return bindings.ranBindingOf(pid);
    }
};

const QStringList lonePress(const char* keysym) {
    return {"-P", keysym, "-s", "50", "-p", keysym};
}

TEST_F(SwayFixture, aHeldKeyIsReportedDownThenUp) {
    auto source = installed(std::chrono::minutes(10));
    type({"-P", "Alt_R", "-s", "150", "-p", "Alt_R"});
    ASSERT_TRUE(spinUntil([&] { return edges.size() == 2; }));
    EXPECT_EQ(edges, (QList<Edge>{{Key::rightAlt, true}, {Key::rightAlt, false}}));
    EXPECT_EQ(source->liveKeys(), KeySource::KeySet{});
    EXPECT_TRUE(source->isEnabled());
}

TEST_F(SwayFixture, aHoldWhoseReleaseNeverCameEndsAtTheNextPressOrTheHoldLimit) {
    auto source = installed(std::chrono::milliseconds(1500));
    // Another key during the hold: sway runs no release binding.
    type({"-P", "Alt_R", "-k", "a", "-p", "Alt_R"});
    ASSERT_TRUE(spinUntil([&] { return !edges.isEmpty(); }));
    EXPECT_EQ(source->liveKeys(), (KeySource::KeySet{Key::rightAlt}));
    type({"-P", "Alt_R", "-s", "50", "-p", "Alt_R"});
    ASSERT_TRUE(spinUntil([&] { return edges.size() == 2; }));
    EXPECT_EQ(edges, (QList<Edge>{{Key::rightAlt, true}, {Key::rightAlt, false}}));

    edges.clear();
    type({"-P", "Alt_R", "-k", "a", "-p", "Alt_R"});
    ASSERT_TRUE(spinUntil([&] { return edges.size() == 2; }));
    EXPECT_EQ(edges, (QList<Edge>{{Key::rightAlt, true}, {Key::rightAlt, false}}));
}

TEST_F(SwayFixture, uninstallingRemovesTheBindingsFromTheCompositor) {
    auto source = installed(std::chrono::minutes(10));
    // Gone at once, as at the end of the process: its connection finishes the unbinding.
    source.reset();
    KeySources::finishUninstalling();
    EXPECT_FALSE(bindingsRanFor({lonePress("Alt_R")}));
    EXPECT_TRUE(edges.isEmpty());
}

TEST_F(SwayFixture, aSourceInstalledRightAfterAnUninstallKeepsItsBindings) {
    // The earlier source's unbinding is still on its way when the next one binds the same
    // keys, as when the watchdog reinstalls the source.
    auto first = installed(std::chrono::minutes(10));
    first->uninstall();
    auto second = installed(std::chrono::minutes(10));
    first.reset();
    KeySources::finishUninstalling();
    QProcess::execute("swaymsg", {"-t", "get_version"});
    type(lonePress("Alt_R"));
    ASSERT_TRUE(spinUntil([&] { return edges.size() == 2; }));
    EXPECT_EQ(edges, (QList<Edge>{{Key::rightAlt, true}, {Key::rightAlt, false}}));
}

TEST_F(SwayFixture, onlyTheChosenKeyIsBoundAndCtrlAltAsAChord) {
    auto rightAlt = installed(std::chrono::minutes(10));
    EXPECT_FALSE(
        bindingsRanFor({lonePress("Control_L"), lonePress("Alt_L"), lonePress("Control_R")}));
    rightAlt.reset();

    auto chord = installed(std::chrono::minutes(10), KeySource::Chord::ctrlAlt);
    EXPECT_TRUE(chord->canSee(Key::leftControl));
    // Lone Ctrl and Alt presses stay the applications'.
    EXPECT_FALSE(bindingsRanFor({lonePress("Control_L"), lonePress("Alt_L")}));
    EXPECT_TRUE(edges.isEmpty());
    type({"-M", "ctrl", "-P", "Alt_L", "-s", "50", "-p", "Alt_L", "-m", "ctrl"});
    ASSERT_TRUE(spinUntil([&] { return edges.size() == 4; }));
    EXPECT_EQ(edges, (QList<Edge>{{Key::leftControl, true},
                                  {Key::leftAlt, true},
                                  {Key::leftControl, false},
                                  {Key::leftAlt, false}}));
}

TEST_F(SwayFixture, aChordWhoseReleaseNeverCameEndsAtItsNextPress) {
    auto source = installed(std::chrono::minutes(10), KeySource::Chord::ctrlAlt);
    // The chord's release is lost to a key typed during the hold.
    type({"-M", "ctrl", "-P", "Alt_L", "-k", "a", "-p", "Alt_L", "-m", "ctrl"});
    ASSERT_TRUE(spinUntil([&] { return edges.size() == 2; }));
    edges.clear();
    type({"-M", "alt", "-P", "Control_R", "-s", "50", "-p", "Control_R", "-m", "alt"});
    ASSERT_TRUE(spinUntil([&] { return edges.size() == 2; }));
    // The same chord pressed again ends the hold: both keys up, none down again.
    EXPECT_EQ(edges, (QList<Edge>{{Key::leftControl, false}, {Key::leftAlt, false}}));
}

TEST_F(SwayFixture, withAGermanLayoutAltGrCharactersStartNothing) {
    SwayUserConfig german({"input type:keyboard xkb_layout de"});
    ASSERT_TRUE(german.isLoaded());
    auto rightAlt = installed(std::chrono::minutes(10));
    EXPECT_FALSE(rightAlt->canSee(Key::rightAlt));
    EXPECT_TRUE(rightAlt->failureReason().contains("AltGr"))
        << rightAlt->failureReason().toStdString();
    rightAlt.reset();

    auto chord = installed(std::chrono::minutes(10), KeySource::Chord::ctrlAlt);
    // Right Alt held a second for an @, as a German keyboard sends it.
    EXPECT_FALSE(bindingsRanFor(
        {{"-P", "ISO_Level3_Shift", "-s", "1000", "-k", "at", "-p", "ISO_Level3_Shift"},
         {"-M", "ctrl", "-P", "ISO_Level3_Shift", "-s", "50", "-p", "ISO_Level3_Shift", "-m",
          "ctrl"}}));
    EXPECT_TRUE(edges.isEmpty());
}

// A user switching layouts while the source runs: sway's input events tell of it.
TEST_F(SwayFixture, aLayoutSwitchIsTold) {
    auto source = installed(std::chrono::minutes(10));
    QSignalSpy layouts(source.get(), &KeySource::keyboardLayoutChanged);
    const auto setLayout = [](const char* layout) {
        return QProcess::execute("swaymsg", {"input", "type:keyboard", "xkb_layout", layout});
    };
    ASSERT_EQ(setLayout("de"), 0);
    const auto restoreLayout = qScopeGuard([&] { setLayout("us"); });
    EXPECT_TRUE(spinUntil([&] { return !layouts.isEmpty(); }));
}

TEST_F(SwayFixture, aUsersOwnBindingOnTheKeyIsNeverTakenNorRemoved) {
    SwayUserConfig user({"bindsym Alt_R nop user-binding"});
    ASSERT_TRUE(user.isLoaded());
    const auto userBindingRuns = [] {
        SwayBindingEvents bindings;
        EXPECT_TRUE(bindings.isListening());
        type(lonePress("Alt_R"));
        return spinUntil([&] { return bindings.seen().contains("nop user-binding"); });
    };
    auto source = installed(std::chrono::minutes(10));
    EXPECT_FALSE(source->canSee(Key::rightAlt));
    EXPECT_TRUE(source->failureReason().contains("already bound in your sway configuration"))
        << source->failureReason().toStdString();
    EXPECT_TRUE(userBindingRuns());
    source.reset();
    KeySources::finishUninstalling();
    EXPECT_TRUE(userBindingRuns());
    EXPECT_TRUE(edges.isEmpty());
}

// The user binds the key in the configuration and reloads it while the source runs: the
// reload took our bindings away, and the removal at the end leaves the user's alone.
TEST_F(SwayFixture, aKeyTheConfigurationBindsNowIsNotUnboundAtTheEnd) {
    auto source = installed(std::chrono::minutes(10));
    SwayUserConfig user({"bindsym Alt_R nop user-binding"});
    ASSERT_TRUE(user.isLoaded());
    source.reset();
    KeySources::finishUninstalling();
    // The record goes once the unbinding is done.
    ASSERT_TRUE(spinUntil([] {
        return !QFile::exists(SwayBindingRecord::pathOf(
            QStringLiteral("voxmire-key-%1").arg(QCoreApplication::applicationPid())));
    }));
    SwayBindingEvents bindings;
    ASSERT_TRUE(bindings.isListening());
    type(lonePress("Alt_R"));
    EXPECT_TRUE(spinUntil([&] { return bindings.seen().contains("nop user-binding"); }));
}

// An instance killed together with its watchdog left a binding and its record: the next
// start removes the binding, and only it.
TEST_F(SwayFixture, aBindingAKilledInstanceLeftIsRemovedAtTheNextStart) {
    QProcess gone;
    gone.start(QStringLiteral("true"));
    ASSERT_TRUE(gone.waitForFinished());
    const qint64 dead = gone.processId();
    const QString marker = QStringLiteral("voxmire-key-%1").arg(dead);
    SwayBindingRecord::write(marker, qEnvironmentVariable("SWAYSOCK"),
                             {QStringLiteral("Mod1+Control_L")});
    ASSERT_EQ(QProcess::execute("swaymsg", {QStringLiteral("bindsym --no-repeat Mod1+Control_L "
                                                           "nop %1 press Mod1+Control_L")
                                                .arg(marker)}),
              0);
    const QList<QStringList> altThenCtrl = {
        {"-M", "alt", "-P", "Control_L", "-s", "50", "-p", "Control_L", "-m", "alt"}};
    ASSERT_TRUE(bindingsRanFor(altThenCtrl, dead));

    auto source = installed(std::chrono::minutes(10));
    EXPECT_FALSE(bindingsRanFor(altThenCtrl, dead));
    EXPECT_FALSE(QFile::exists(SwayBindingRecord::pathOf(marker)));
    EXPECT_TRUE(QFile::exists(SwayBindingRecord::pathOf(
        QStringLiteral("voxmire-key-%1").arg(QCoreApplication::applicationPid()))));
    type(lonePress("Alt_R"));
    ASSERT_TRUE(spinUntil([&] { return edges.size() == 2; }));
}

TEST(SwayUserBindings, readsTheDefaultModesBindingsInOneSpelling) {
    const SwayUserBindings bindings(QStringLiteral(R"(
set $mod Mod4
set $alt Mod1
bindsym $mod+Return exec foot
bindsym --release --no-repeat Alt_R exec menu
bindcode 37+Mod1 nop chord
bindsym {
    $alt+Control_R nop block
}
mode "resize" {
    bindsym Control_L nop resize
}
# bindsym Alt_L nop comment
)"));
    EXPECT_TRUE(bindings.binds("Mod4+Return"));
    EXPECT_TRUE(bindings.binds("Alt_R"));
    EXPECT_TRUE(bindings.binds("Mod1+Control_L"));
    EXPECT_TRUE(bindings.binds("Mod1+Control_R"));
    EXPECT_TRUE(bindings.binds("Alt+Control_R"));
    EXPECT_FALSE(bindings.binds("Control_L"));
    EXPECT_FALSE(bindings.binds("Alt_L"));
    EXPECT_FALSE(bindings.binds("Ctrl+Alt_L"));
}

}  // namespace
