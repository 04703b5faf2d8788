#include <gtest/gtest.h>
#include <QDBusConnection>
#include <QFile>
#include <QJsonObject>
#include <QMap>

#include "DictationEndToEnd.h"
#include "Platform/UserDefaults.h"
#include "Transcription/ModelDownloader.h"
#include "Transcription/ModelSource.h"
#include "harness/TestSupport.h"
#include "harness/desktop/AtspiControls.h"
#include "harness/desktop/AtspiNode.h"
#include "harness/desktop/FakeStatusNotifierWatcher.h"
#include "harness/desktop/SignedInSession.h"
#include "harness/desktop/TestEditor.h"
#include "harness/desktop/TrayMenuDriver.h"
#include "harness/servers/ModelHubWorld.h"

using TestSupport::spinUntil;
using namespace std::chrono_literals;

namespace {

// Installs the generated test model in the data home, through the downloader and a hub
// on loopback, under a variant the user defaults name.
void installGeneratedModel() {
    QFile file(QStringLiteral(WHISPER_TEST_MODEL));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    UserDefaults::standard().set(QStringLiteral("modelVariant"), QStringLiteral("ggml-e2e"));
    ModelHubWorld world(ModelSource::fromDefaults(UserDefaults::standard()), file.readAll(),
                        ModelDownloader::defaultModelsRoot());
    TestSupport::await(world.downloader->download());
    ASSERT_EQ(world.downloader->state().kind, ModelDownloader::DownloadState::Kind::ready)
        << world.downloader->state().message.toStdString();
    TestSupport::spinUntil([] { return false; }, 50ms);
}

// The take was read on this computer: the router's audit entry for the device.
bool readOnThisComputer() {
    return spinUntil(
        [] { return storeHolds(QStringLiteral("audit-log.json"), "endpointHost", "(local)"); },
        90s);
}

// Presses the control once it shows (a page that follows may have one of the same name).
bool pressOnce(qint64 pid, const QString& name) {
    bool pressed = false;
    return spinUntil([&] { return pressed || (pressed = activateAtspiControl(pid, name)); },
                     kTimeout);
}

// A new user's first run, once for a build with a backend and once for one without: the
// wizard's last page leads to the sign-in or to the model's download; with the generated
// model installed the launch loads it, and a held key is then read on this computer and
// nothing goes to the network.
class FirstRun : public DictationEndToEnd, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        withBackend = GetParam();
        prepareDesktop();
        // A new user: no session, the welcome wizard not seen yet.
        forgetSignedInSession();
        UserDefaults::standard().remove(QStringLiteral("voxmire.welcomeAcknowledged"));
        // The welcome wizard leaves the accessibility prompt to itself.
        enableAccessibilityBus();
    }
};

TEST_P(FirstRun, TheWizardLeadsToTheSignInOrToTheModelDownload) {
    auto app = startApp();
    const QString primary =
        withBackend ? QStringLiteral("Sign in") : QStringLiteral("Download the model");
    const QString next = withBackend ? QStringLiteral("Sign in to Voxmire")
                                     : QStringLiteral("Download the on-device model");
    ASSERT_TRUE(pressOnce(app->pid(), QStringLiteral("Get started"))) << app->log().toStdString();
    ASSERT_TRUE(pressOnce(app->pid(), primary))
        << readAtspiControls(app->pid()).named.join(u'|').toStdString();
    const auto application = AtspiNode::application(app->pid(), kTimeout);
    ASSERT_TRUE(application);
    // A window without a frame of its own reads as a filler.
    EXPECT_TRUE(application->waitFor(QStringLiteral("filler"), next, kTimeout)) << [&] {
        QStringList seen;
        for (const AtspiNode& child : application->children())
            seen << child.roleName() + QLatin1Char(':') + child.name();
        return seen.join(u'|').toStdString();
    }() << app->log().toStdString();
}

TEST_P(FirstRun, WithTheModelInstalledAHeldKeyIsReadOnThisComputerWithoutTheNetwork) {
    UserDefaults::standard().set(QStringLiteral("voxmire.welcomeAcknowledged"), true);
    installGeneratedModel();
    if (withBackend) {
        // As today: a signed-in user who chose this computer.
        ASSERT_TRUE(seedSignedInSession(kAccessToken));
        UserDefaults::standard().set(QStringLiteral("transcriptionMode"), QStringLiteral("local"));
    }
    TestEditor editor({});
    ASSERT_TRUE(editor.isReady());
    auto app = startApp();
    // The launch loads the model ahead of the first take, the mode unchanged.
    const QString loaded = QStringLiteral("[local] recognizer loaded from");
    EXPECT_TRUE(spinUntil([&] { return app->log().contains(loaded); }, kTimeout))
        << app->log().toStdString();

    dictate(*app);

    // The generated model hears noise; what matters is that the device read the take.
    EXPECT_TRUE(readOnThisComputer()) << app->log().toStdString();
    EXPECT_EQ(app->log().count(loaded), 1) << app->log().toStdString();
    EXPECT_TRUE(backend.requests().isEmpty()) << backend.requests().first().path.toStdString();
    EXPECT_FALSE(app->log().contains(QStringLiteral("[stream]")));
    // Nothing stored changed: a later build with a backend finds the user's choice.
    EXPECT_EQ(UserDefaults(UserDefaults::standard().filePath())
                  .storedString(QStringLiteral("transcriptionMode"))
                  .has_value(),
              withBackend);
}

// A new user of a build without a backend on a desktop whose accessibility bus is off (no
// screen reader running): synthetic keys type, so the wizard offers the bus as optional and
// goes on to the model, served here by a hub on loopback.
class FirstRunWithoutTheBus : public DictationEndToEnd {
protected:
    static constexpr const char* kRepository = "voxmire-tests/models";

    void SetUp() override {
        withBackend = false;
        prepareDesktop();
        UserDefaults::standard().remove(QStringLiteral("voxmire.welcomeAcknowledged"));
        disableAccessibilityBus();
        QFile file(QStringLiteral(WHISPER_TEST_MODEL));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        hub = std::make_unique<FakeModelHub>(QString::fromLatin1(kRepository),
                                             QStringLiteral("ggml-e2e.bin"), file.readAll());
        UserDefaults& defaults = UserDefaults::standard();
        defaults.set(QStringLiteral("modelRepository"), QString::fromLatin1(kRepository));
        defaults.set(QStringLiteral("modelVariant"), QStringLiteral("ggml-e2e"));
        defaults.set(QStringLiteral("modelHubEndpoint"), hub->baseUrl().toString());
    }

    static bool modelInstalled() {
        return ModelDownloader::installedModelFolder(
                   ModelDownloader::defaultModelsRoot(),
                   ModelSource::fromDefaults(UserDefaults::standard()))
            .has_value();
    }

    // From the welcome page past the optional Accessibility page to the ready page.
    void throughTheWizard(RunningApp& app) {
        ASSERT_TRUE(app.logged(QStringLiteral("ax=denied"))) << app.log().toStdString();
        ASSERT_TRUE(pressOnce(app.pid(), QStringLiteral("Get started"))) << app.log().toStdString();
        ASSERT_TRUE(pressOnce(app.pid(), QStringLiteral("Continue without it")))
            << readAtspiControls(app.pid()).named.join(u'|').toStdString();
        ASSERT_FALSE(modelInstalled());
    }

    std::unique_ptr<FakeModelHub> hub;
};

TEST_F(FirstRunWithoutTheBus, TheWizardReachesTheModelAndAHeldKeyIsReadOnThisComputer) {
    auto app = startApp();
    throughTheWizard(*app);
    ASSERT_TRUE(pressOnce(app->pid(), QStringLiteral("Download the model")))
        << readAtspiControls(app->pid()).named.join(u'|').toStdString();
    ASSERT_TRUE(pressOnce(app->pid(), QStringLiteral("Download")))
        << readAtspiControls(app->pid()).named.join(u'|').toStdString();
    ASSERT_TRUE(spinUntil(modelInstalled, 60s)) << app->log().toStdString();
    EXPECT_FALSE(hub->requestsTo(QStringLiteral("/cdn/")).isEmpty());

    TestEditor editor({});
    ASSERT_TRUE(editor.isReady());
    dictate(*app);
    EXPECT_TRUE(readOnThisComputer()) << app->log().toStdString();
    EXPECT_TRUE(backend.requests().isEmpty());
}

TEST_F(FirstRunWithoutTheBus, SkippingTheDownloadLeavesItOnTheMenuAndTheTakeSaysSo) {
    FakeStatusNotifierWatcher watcher(QDBusConnection::sessionBus());
    ASSERT_TRUE(watcher.registered());
    auto app = startApp();
    throughTheWizard(*app);
    ASSERT_TRUE(pressOnce(app->pid(), QStringLiteral("Not now")))
        << readAtspiControls(app->pid()).named.join(u'|').toStdString();

    ASSERT_TRUE(spinUntil([&] { return !watcher.items().isEmpty(); }, kTimeout));
    const QDBusConnection bus = QDBusConnection::sessionBus();
    const QString item = watcher.items().first();
    const QString menu = TrayMenuDriver::menuPath(bus, item);
    const QString download = QStringLiteral("Download the model…");
    const QMap<QString, int> items =
        TrayMenuDriver::waitForItem(bus, item, menu, download, kTimeout);
    EXPECT_TRUE(items.contains(QStringLiteral("Voxmire · needs the speech model")))
        << items.keys().join(u'|').toStdString();
    ASSERT_TRUE(items.contains(download)) << items.keys().join(u'|').toStdString();

    TestEditor editor({});
    ASSERT_TRUE(editor.isReady());
    dictate(*app);
    const auto application = AtspiNode::application(app->pid(), kTimeout);
    ASSERT_TRUE(application);
    const QString pill = QStringLiteral("No speech model yet — download it from the menu");
    EXPECT_TRUE(spinUntil(
        [&] {
            return application->find([&](const AtspiNode& node) { return node.name() == pill; })
                .has_value();
        },
        kTimeout))
        << app->log().toStdString();

    // The menu's item opens the download.
    ASSERT_TRUE(TrayMenuDriver::clickMenuItem(bus, item, menu, download));
    EXPECT_TRUE(application->waitFor(QStringLiteral("filler"),
                                     QStringLiteral("Download the on-device model"), kTimeout));
}

INSTANTIATE_TEST_SUITE_P(Builds, FirstRun, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "WithABackend" : "WithoutABackend";
                         });

using OnThisComputer = DictationEndToEnd;

// Without a backend, a take before the model is installed keeps its audio with the
// router's message, and the menu retries it on this computer once the model is there.
TEST_F(OnThisComputer, WithoutABackendATakeBeforeTheModelIsRetriedFromTheMenu) {
    withBackend = false;
    {
        auto app = startApp();
        dictate(*app);
        ASSERT_TRUE(spinUntil(
            [] {
                const QJsonArray entries = storeFile(QStringLiteral("audio-recovery-index.json"));
                return !entries.isEmpty() && entries.first()
                                                 .toObject()
                                                 .value(QStringLiteral("failureOutcome"))
                                                 .toString()
                                                 .contains(QStringLiteral("isn't installed yet"));
            },
            kTimeout))
            << app->log().toStdString();
        app->kill();
    }

    installGeneratedModel();
    FakeStatusNotifierWatcher watcher(QDBusConnection::sessionBus());
    ASSERT_TRUE(watcher.registered());
    auto app = startApp();
    ASSERT_TRUE(spinUntil([&] { return !watcher.items().isEmpty(); }, kTimeout));
    const QDBusConnection bus = QDBusConnection::sessionBus();
    const QString item = watcher.items().first();
    const QString menu = TrayMenuDriver::menuPath(bus, item);
    const QString retry = QStringLiteral("Retry on this computer & copy");
    const QMap<QString, int> items = TrayMenuDriver::waitForItem(bus, item, menu, retry, kTimeout);
    ASSERT_TRUE(items.contains(retry)) << items.keys().join(u'|').toStdString();
    TrayMenuDriver::clickMenuItem(bus, item, menu, items.value(retry));

    EXPECT_TRUE(readOnThisComputer()) << app->log().toStdString();
    EXPECT_TRUE(backend.requests().isEmpty());
}

}  // namespace
