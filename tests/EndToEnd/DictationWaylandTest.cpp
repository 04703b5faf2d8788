// The road of a take on Wayland: the real application as a native client of headless sway
// (inside scripts/wayland-desktop.sh), the dictation key held through each key source the
// session can offer (the bindings it installs over sway's IPC socket, the desktop portal's
// global shortcuts, a keyboard under /dev/input), speech played into the null sink, and the
// transcript pasted into a Qt field (the user's clipboard put back) and a GTK 3 field; a
// password field receives nothing, and a normal quit leaves no binding behind.

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <functional>
#include <optional>

#include <xkbcommon/xkbcommon-keysyms.h>

#include "Platform/Keys/PortalKeySource.h"
#include "Platform/Keys/SwayBindingRecord.h"
#include "Platform/TextInput/ActiveFrameFocusOwner.h"
#include "Platform/TextInput/AtspiAccessibility.h"
#include "Platform/UserDefaults.h"
#include "harness/TestSupport.h"
#include "harness/desktop/FakeShortcutsPortal.h"
#include "harness/desktop/FuseKeyboard.h"
#include "harness/desktop/KeyLoggerWindow.h"
#include "harness/desktop/RunningApp.h"
#include "harness/desktop/SignedInSession.h"
#include "harness/desktop/Speech.h"
#include "harness/desktop/SwayBindingEvents.h"
#include "harness/desktop/SwayUserConfig.h"
#include "harness/desktop/TestEditor.h"
#include "harness/servers/FakeBackend.h"
#include "harness/servers/FakeRealtimeServer.h"

using TestSupport::spinUntil;
using namespace std::chrono_literals;

namespace {

constexpr auto kTimeout = RunningApp::kTimeout;
const QString kAccessToken = QStringLiteral("wayland-e2e-access-token");

// What another program reads from the clipboard.
QString pasted() {
    QProcess paste;
    paste.start(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")});
    spinUntil([&] { return paste.state() == QProcess::NotRunning; });
    return QString::fromUtf8(paste.readAllStandardOutput());
}

// The app id of the window sway has focused, found in its tree.
QString focusedAppId(const QJsonObject& node) {
    if (node.value(QStringLiteral("focused")).toBool())
        return node.value(QStringLiteral("app_id")).toString();
    for (const char* children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue& child : node.value(QLatin1String(children)).toArray()) {
            const QString found = focusedAppId(child.toObject());
            if (!found.isEmpty())
                return found;
        }
    }
    return {};
}

QString focusedAppId() {
    QProcess tree;
    tree.start(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")});
    spinUntil([&] { return tree.state() == QProcess::NotRunning; });
    return focusedAppId(QJsonDocument::fromJson(tree.readAllStandardOutput()).object());
}

class WaylandDictation : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(speech.isEmpty());
        ASSERT_TRUE(seedSignedInSession(kAccessToken));
        UserDefaults::standard().set(QStringLiteral("playSounds"), false);
        UserDefaults::standard().set(QStringLiteral("voxmire.welcomeAcknowledged"), true);
        backend.script(
            QStringLiteral("transcribe-audio"),
            FakeBackend::json(200, {{QStringLiteral("text"),
                                     QStringLiteral("Please write this sentence down.")}}));
    }

    // The application, started by `launcher` when given; `withSway`: its IPC socket is
    // offered to it.
    std::unique_ptr<RunningApp> startApp(const QStringList& launcher = {}, bool withSway = true) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VOXMIRE_BACKEND_URL"), backend.baseUrl().toString());
        environment.insert(QStringLiteral("VOXMIRE_BACKEND_ANON_KEY"), QStringLiteral("anon"));
        environment.insert(QStringLiteral("VOXMIRE_REALTIME_URL"), realtime.url().toString());
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        if (!withSway)
            environment.remove(QStringLiteral("SWAYSOCK"));
        auto app = std::make_unique<RunningApp>(environment, QStringList(), launcher);
        EXPECT_TRUE(app->logged(QStringLiteral("hotkey tap installed and enabled")))
            << app->log().toStdString();
        return app;
    }

    // What runs while the key is held; `held` tells whether it still is.
    using WhileHeld = std::function<void(const std::function<bool()>& held)>;

    // The dictation key held down by `press` while the speech plays, then let go by
    // `release`; while the key is held (`held`: until `release` unless told), `whileHeld` runs.
    void dictate(
        RunningApp& app, const std::function<void()>& press, const std::function<void()>& release,
        const WhileHeld& whileHeld = {}, const std::function<bool()>& held = [] { return true; }) {
        press();
        ASSERT_TRUE(spinUntil(
            [&] { return app.log().contains(QStringLiteral("[capture] PulseAudio running")); },
            kTimeout))
            << app.log().toStdString();
        auto player = Speech::playIntoNullSink(speech);
        if (whileHeld)
            whileHeld(held);
        ASSERT_TRUE(spinUntil([&] { return player->state() == QProcess::NotRunning; }, kTimeout));
        release();
    }

    // Right Alt held through a virtual keyboard for five seconds, which the compositor
    // matches against the bindings the application installed.
    void dictateThroughSway(RunningApp& app, const WhileHeld& whileHeld = {}) {
        ASSERT_TRUE(app.logged(QStringLiteral("sway key bindings in place: Alt_R")))
            << app.log().toStdString();
        QProcess hold;
        dictate(
            app,
            [&] {
                hold.start(QStringLiteral("wtype"), {"-P", "Alt_R", "-s", "5000", "-p", "Alt_R"});
            },
            [&] {
                ASSERT_TRUE(
                    spinUntil([&] { return hold.state() == QProcess::NotRunning; }, kTimeout));
            },
            whileHeld, [&] { return hold.state() != QProcess::NotRunning; });
    }

    static bool screenshot(const QString& name) {
        QDir().mkpath(VOXMIRE_TEST_ARTIFACTS);
        return QProcess::execute("grim", {QStringLiteral(VOXMIRE_TEST_ARTIFACTS "/") + name}) == 0;
    }

    Speech::SoundLock soundLock;
    const QString speech =
        Speech::makeSpeechWav(QStringLiteral("please write this sentence down"), "wayland-e2e");
    FakeBackend backend;
    FakeRealtimeServer realtime;
};

// Each key source the loader can choose under sway, chosen by what the session offers.
struct KeySourceRow {
    // Where the key is held: sway's bindings, the portal's shortcut, or a keyboard under
    // /dev/input (with no portal and no sway socket offered, the one source left).
    enum class Hold { swayBinding, portalShortcut, keyboardDevice };

    const char* name;
    // The source the log line names.
    const char* keySource;
    Hold hold;
};

class WaylandKeySources : public WaylandDictation,
                          public ::testing::WithParamInterface<KeySourceRow> {};

// The editor takes a paste: the clipboard lends the text, then holds the user's own again.
TEST_P(WaylandKeySources, AKeyHeldOverSpeechTypesTheTranscriptIntoAQtField) {
    using Hold = KeySourceRow::Hold;
    const KeySourceRow& row = GetParam();
    std::optional<FakeShortcutsPortal> portal;
    std::optional<FuseKeyboard> keyboard;
    if (row.hold == Hold::portalShortcut) {
        portal.emplace();
        ASSERT_TRUE(portal->isReady());
    } else if (row.hold == Hold::keyboardDevice) {
        keyboard.emplace();
        ASSERT_TRUE(keyboard->isReady());
    }
    ASSERT_EQ(QProcess::execute(QStringLiteral("wl-copy"), {QStringLiteral("copied earlier")}), 0);
    TestEditor editor({"--app-id", "org.example.WaylandEditor"});
    ASSERT_TRUE(editor.isReady());
    auto app = keyboard ? startApp(keyboard->asDeviceFolder(), false) : startApp();
    EXPECT_TRUE(app->log().contains(QStringLiteral("key source %1 (").arg(row.keySource)))
        << app->log().toStdString();
    const QString shortcut = QString::fromLatin1(PortalKeySource::shortcutId);
    if (portal) {
        ASSERT_TRUE(portal->waitForBound(shortcut));
    }

    ASSERT_TRUE(screenshot("before-take.png"));
    const QImage before(QStringLiteral(VOXMIRE_TEST_ARTIFACTS "/before-take.png"));

    // The recording pill floats at the bottom centre, over the field that keeps the focus.
    const QPoint pillCentre(before.width() / 2, before.height() - 46);
    bool pillShown = false;
    // Looked for as long as the key is held: a loaded machine draws the pill late.
    const auto whileHeld = [&](const std::function<bool()>& held) {
        spinUntil(
            [&] {
                const QImage during =
                    screenshot("recording-pill.png")
                        ? QImage(QStringLiteral(VOXMIRE_TEST_ARTIFACTS "/recording-pill.png"))
                        : QImage();
                pillShown = !during.isNull() &&
                            during.pixelColor(pillCentre) != before.pixelColor(pillCentre);
                return pillShown || !held();
            },
            kTimeout);
    };
    if (portal) {
        dictate(
            *app, [&] { ASSERT_TRUE(portal->activate(shortcut)); },
            [&] { ASSERT_TRUE(portal->deactivate(shortcut)); }, whileHeld);
    } else if (keyboard) {
        dictate(
            *app, [&] { ASSERT_TRUE(keyboard->press(KEY_RIGHTALT)); },
            [&] { ASSERT_TRUE(keyboard->release(KEY_RIGHTALT)); }, whileHeld);
    } else {
        dictateThroughSway(*app, whileHeld);
    }
    EXPECT_TRUE(pillShown) << app->log().toStdString();
    EXPECT_TRUE(app->log().contains(QStringLiteral("pills layer shell")));
    EXPECT_EQ(editor.waitForText(QStringLiteral("Please write this sentence down.")),
              QStringLiteral("Please write this sentence down."))
        << app->log().toStdString();
    EXPECT_TRUE(app->log().contains(QStringLiteral("[inject-paste] Ctrl+V keystroke posted")));
    EXPECT_TRUE(spinUntil([] { return pasted() == QLatin1String("copied earlier"); }, kTimeout))
        << pasted().toStdString();
}

// A GTK 3 dialog, a native Wayland client, gets the transcript too.
TEST_F(WaylandDictation, AKeyHeldThroughSwayTypesTheTranscriptIntoAGtkField) {
    QProcess dialog;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
    dialog.setProcessEnvironment(environment);
    dialog.start(QStringLiteral("zenity"), {QStringLiteral("--entry")});
    ASSERT_TRUE(spinUntil([] { return focusedAppId() == QLatin1String("zenity"); }, kTimeout));
    auto app = startApp();

    dictateThroughSway(*app);

    ASSERT_TRUE(app->logged(QStringLiteral("[inject-paste] Ctrl+V keystroke posted")))
        << app->log().toStdString();
    // What the dialog's focused field holds, as the accessibility bus shows it.
    AtspiAccessibility accessibility{new ActiveFrameFocusOwner};
    const auto fieldText = [&] {
        return TestSupport::await(accessibility.focusedElement(Accessibility::Detail::text))
            .element.textBeforeCaret;
    };
    EXPECT_TRUE(spinUntil(
        [&] { return fieldText() == QLatin1String("Please write this sentence down."); }, kTimeout))
        << fieldText().toStdString() << app->log().toStdString();
    dialog.kill();
    dialog.waitForFinished();
}

INSTANTIATE_TEST_SUITE_P(
    Sources, WaylandKeySources,
    ::testing::Values(KeySourceRow{"swayIpc", "sway IPC", KeySourceRow::Hold::swayBinding},
                      KeySourceRow{"shortcutsPortal", "GlobalShortcuts portal",
                                   KeySourceRow::Hold::portalShortcut},
                      KeySourceRow{"evdev", "evdev", KeySourceRow::Hold::keyboardDevice}),
    [](const ::testing::TestParamInfo<KeySourceRow>& info) { return info.param.name; });

TEST_F(WaylandDictation, APasswordFieldReceivesNothing) {
    TestEditor editor({"--app-id", "org.example.WaylandEditor", "--password"});
    ASSERT_TRUE(editor.isReady());
    auto app = startApp();

    dictateThroughSway(*app);

    EXPECT_TRUE(app->logged(QStringLiteral("AT-SPI role = password text → refusing")))
        << app->log().toStdString();
    EXPECT_EQ(editor.text(), QString());
}

TEST_F(WaylandDictation, ANormalQuitLeavesNoKeyBindingsBehind) {
    auto app = startApp();
    ASSERT_TRUE(app->logged(QStringLiteral("sway key bindings in place")));
    const qint64 pid = app->pid();
    app->terminate();
    EXPECT_EQ(app->exitCode(), 0) << app->log().toStdString();

    SwayBindingEvents bindings;
    ASSERT_TRUE(bindings.isListening());
    for (const char* key : {"Alt_R", "Control_L"})
        QProcess::execute(QStringLiteral("wtype"), {"-P", key, "-s", "50", "-p", key});
    spinUntil([] { return false; }, 300ms);
    EXPECT_FALSE(bindings.ranBindingOf(pid)) << bindings.seen().toStdString();
}

}  // namespace

namespace {

// Keys typed until `window` has received each of them (a binding that is still being
// removed takes the first ones).
bool keysReach(KeyLoggerWindow& window, const QList<std::pair<const char*, quint32>>& keys) {
    for (const auto& [name, keysym] : keys) {
        const bool reached = spinUntil(
            [&] {
                QProcess::execute(QStringLiteral("wtype"), {"-P", name, "-s", "20", "-p", name});
                spinUntil([&] { return window.received(keysym); }, 100ms);
                return window.received(keysym);
            },
            10s);
        if (!reached)
            return false;
    }
    return true;
}

const QList<std::pair<const char*, quint32>> ctrlAndAltKeys = {
    {"Alt_R", XKB_KEY_Alt_R}, {"Control_L", XKB_KEY_Control_L}, {"Alt_L", XKB_KEY_Alt_L}};

// Killed with its whole process group, as a session's end kills it: the watchdog of its key
// bindings is not in that group, and removes them.
TEST_F(WaylandDictation, AfterTheApplicationIsKilledCtrlAndAltReachOtherApplications) {
    auto app = startApp();
    ASSERT_TRUE(app->logged(QStringLiteral("sway key bindings in place")));
    app->killGroup();

    KeyLoggerWindow logger;
    ASSERT_TRUE(logger.showFocused());
    EXPECT_TRUE(keysReach(logger, ctrlAndAltKeys));
}

// The user binds Right Alt in the configuration and reloads it while the application runs,
// which takes the application's bindings away: killed afterwards, the application's watchdog
// leaves the user's binding alone.
TEST_F(WaylandDictation, AfterTheApplicationIsKilledTheUsersNewBindingStays) {
    auto app = startApp();
    ASSERT_TRUE(app->logged(QStringLiteral("sway key bindings in place: Alt_R")));
    const QString record =
        SwayBindingRecord::pathOf(QStringLiteral("voxmire-key-%1").arg(app->pid()));
    ASSERT_TRUE(QFile::exists(record));
    SwayUserConfig user({QStringLiteral("bindsym Alt_R nop user-binding")});
    ASSERT_TRUE(user.isLoaded());
    app->killGroup();
    // The watchdog's removal drops the record once it is done.
    ASSERT_TRUE(spinUntil([&] { return !QFile::exists(record); }, kTimeout));

    SwayBindingEvents bindings;
    ASSERT_TRUE(bindings.isListening());
    QProcess::execute(QStringLiteral("wtype"), {"-P", "Alt_R", "-s", "20", "-p", "Alt_R"});
    EXPECT_TRUE(spinUntil([&] { return bindings.seen().contains("nop user-binding"); }));
}

// A file the stand's configuration includes, readable by the compositor's user; removed
// with this object.
class IncludedSwayFile {
public:
    IncludedSwayFile(const QString& name, const QByteArray& text)
        : path_(QFileInfo(qEnvironmentVariable("VOXMIRE_SWAY_CONFIG")).dir().filePath(name)) {
        QDir().mkpath(QFileInfo(path_).absolutePath());
        QFile(QFileInfo(path_).absolutePath())
            .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                            QFile::ReadOther | QFile::ExeOther);
        QFile file(path_);
        written_ = file.open(QIODevice::WriteOnly) && file.write(text) == text.size() &&
                   file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    }
    ~IncludedSwayFile() { QDir(QFileInfo(path_).absolutePath()).removeRecursively(); }
    bool isWritten() const { return written_; }

private:
    QString path_;
    bool written_ = false;
};

// The user's binding in the configuration itself, and in a file it includes (a relative glob,
// as Debian's `include /etc/sway/config.d/*`), which this sway does not report.
TEST_F(WaylandDictation, AUsersBindingOnRightAltSurvivesAStartAndAQuit) {
    IncludedSwayFile included(QStringLiteral("user.d/keys"), "bindsym Alt_R nop user-binding\n");
    ASSERT_TRUE(included.isWritten());
    for (const char* line : {"bindsym Alt_R nop user-binding", "include user.d/*"}) {
        SCOPED_TRACE(line);
        SwayUserConfig user({QString::fromLatin1(line)});
        ASSERT_TRUE(user.isLoaded());
        const auto userBindingRuns = [] {
            SwayBindingEvents bindings;
            EXPECT_TRUE(bindings.isListening());
            QProcess::execute(QStringLiteral("wtype"), {"-P", "Alt_R", "-s", "20", "-p", "Alt_R"});
            return spinUntil([&] { return bindings.seen().contains("nop user-binding"); });
        };
        ASSERT_TRUE(userBindingRuns());

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        RunningApp app(environment);
        EXPECT_TRUE(app.logged(QStringLiteral("already bound in your sway configuration (Alt_R)")))
            << app.log().toStdString();
        EXPECT_FALSE(app.log().contains(QStringLiteral("Accessibility not yet granted")))
            << app.log().toStdString();
        EXPECT_TRUE(userBindingRuns());
        app.terminate();
        EXPECT_EQ(app.exitCode(), 0) << app.log().toStdString();
        EXPECT_TRUE(userBindingRuns());
    }
}

TEST_F(WaylandDictation, OnAGermanLayoutAnAltGrCharacterStartsNoTake) {
    SwayUserConfig german({QStringLiteral("input type:keyboard xkb_layout de")});
    ASSERT_TRUE(german.isLoaded());
    auto app = startApp();
    ASSERT_TRUE(app->logged(QStringLiteral("sway key bindings in place: Ctrl+Alt_L")))
        << app->log().toStdString();
    KeyLoggerWindow logger;
    ASSERT_TRUE(logger.showFocused());

    // Right Alt held a second for an @, as a German keyboard sends it.
    ASSERT_EQ(QProcess::execute(QStringLiteral("wtype"), {"-P", "ISO_Level3_Shift", "-s", "1000",
                                                          "-k", "at", "-p", "ISO_Level3_Shift"}),
              0);
    ASSERT_TRUE(spinUntil([&] { return logger.received(XKB_KEY_at); }));
    EXPECT_FALSE(app->log().contains(QStringLiteral("[hotkey] keydown fired")))
        << app->log().toStdString();
    EXPECT_TRUE(logger.received(XKB_KEY_ISO_Level3_Shift));
}

// Started under a US layout, the user switches to German while the application runs: the
// default key leaves Right Alt, now AltGr, for Ctrl+Alt. AltGr held for an @ while someone
// talks nearby records nothing; a Ctrl+Alt tap afterwards is the first key the application
// sees.
TEST_F(WaylandDictation, AfterASwitchToAGermanLayoutAnAltGrCharacterStartsNoTake) {
    auto app = startApp();
    KeyLoggerWindow logger;
    ASSERT_TRUE(logger.showFocused());
    const auto setLayout = [](const char* layout) {
        return QProcess::execute(QStringLiteral("swaymsg"),
                                 {"input", "type:keyboard", "xkb_layout", layout});
    };
    ASSERT_EQ(setLayout("de"), 0);
    const auto restoreLayout = qScopeGuard([&] { setLayout("us"); });
    ASSERT_TRUE(app->logged(QStringLiteral("dictation key in effect → Ctrl+Alt")))
        << app->log().toStdString();
    ASSERT_TRUE(app->logged(QStringLiteral("sway key bindings in place: Ctrl+Alt_L")))
        << app->log().toStdString();

    auto player = Speech::playIntoNullSink(speech);
    ASSERT_EQ(QProcess::execute(QStringLiteral("wtype"), {"-P", "ISO_Level3_Shift", "-s", "1000",
                                                          "-k", "at", "-p", "ISO_Level3_Shift"}),
              0);
    ASSERT_TRUE(spinUntil([&] { return player->state() == QProcess::NotRunning; }, kTimeout));
    ASSERT_TRUE(spinUntil([&] { return logger.received(XKB_KEY_at); }));

    ASSERT_EQ(QProcess::execute(QStringLiteral("wtype"), {"-M", "ctrl", "-P", "Alt_L", "-s", "50",
                                                          "-p", "Alt_L", "-m", "ctrl"}),
              0);
    ASSERT_TRUE(spinUntil(
        [&] { return app->log().contains(QStringLiteral("[hotkey] keydown fired")); }, kTimeout))
        << app->log().toStdString();
    // Sway reported the AltGr hold before the tap: it fired nothing, so no take began.
    EXPECT_EQ(app->log().count(QStringLiteral("[hotkey] keydown fired")), 1);
    EXPECT_EQ(app->log().count(QStringLiteral("[orchestrator] onFnPress")), 1);
}

}  // namespace
