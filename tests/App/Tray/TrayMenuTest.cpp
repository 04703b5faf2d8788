#include <gtest/gtest.h>
#include <QLocale>

#include "App/FakeShell.h"
#include "App/Tray/TrayMenu.h"
#include "Platform/SystemInfo.h"
#include "Settings/SettingsStore.h"
#include "Storage/AuditLog.h"
#include "harness/servers/ModelHubWorld.h"

namespace {

using namespace std::chrono_literals;
using PermStatus = ShellServices::PermStatus;

// The tray menu on fakes and a settings store of its own: every outside call lands in `log_`.
class TrayMenuTest : public ::testing::Test {
protected:
    TrayMenuTest() { tray_.emplace(dependencies()); }

    TrayMenu::Dependencies dependencies() {
        return {.services = services_,
                .windows = windows_,
                .workspace = workspace_,
                .pasteboard = pasteboard_,
                .settings = settings_,
                .clock = clock_,
                .statusLine = statusLine_,
                .updater = updater_,
                .dictation = dictation_};
    }

    QTemporaryDir folder_;
    UserDefaults defaults_{folder_.filePath(QStringLiteral("defaults.json"))};
    SettingsStore settings_{defaults_};
    QStringList log_;
    FakeShellServices services_{log_};
    FakeAppWindows windows_{log_};
    FakeWorkspace workspace_;
    FakePasteboard pasteboard_;
    FakeClock clock_;
    DictationOrchestrator::Phase phase_ = DictationOrchestrator::Phase::idle;
    DictationHooks dictation_ = loggingDictation(log_, phase_);
    UpdaterAuditDelegate updater_{settings_, AuditLog::shared(), clock_};
    StatusLine statusLine_{{clock_, [](const QString&, double) {}, [](const QVariantMap&) {}}};
    std::optional<TrayMenu> tray_;
};

TEST_F(TrayMenuTest, RecheckingPermissionsFlashesWhatChangedOrIsStillMissing) {
    const QString time =
        QLocale().toString(clock_.now().toLocalTime().time(), QStringLiteral("h:mm:ss AP"));
    const struct {
        PermStatus accessibilityAfter;
        PermStatus microphone;
        QString line;
        bool startsTheKey;
    } cases[] = {
        {PermStatus::denied, PermStatus::denied, QStringLiteral("✓ Permissions updated · "), false},
        {PermStatus::denied, PermStatus::denied,
         QStringLiteral("Still missing: Microphone, Accessibility · "), false},
        {PermStatus::granted, PermStatus::denied, QStringLiteral("✓ Permissions updated · "), true},
        {PermStatus::granted, PermStatus::denied, QStringLiteral("Still missing: Microphone · "),
         true},
        {PermStatus::granted, PermStatus::granted, QStringLiteral("✓ Permissions OK · "), true},
    };
    for (const auto& c : cases) {
        services_.accessibilityAfterRefresh = c.accessibilityAfter;
        services_.microphoneStatus = c.microphone;
        log_.clear();
        tray_->recheckPerms();
        settle();
        EXPECT_EQ(statusLine_.text(), c.line + time);
        EXPECT_EQ(log_.contains(QStringLiteral("startHotkey")), c.startsTheKey);
    }
    clock_.advance(4s);
    EXPECT_FALSE(statusLine_.text());
}

// Menu actions run as posted tasks; the menu may be gone (the process quitting) before they
// start.
TEST_F(TrayMenuTest, TasksPostedBeforeTheMenuWentAwayDoNothing) {
    services_.trayHost = false;
    tray_->setupStatusItem();
    tray_->promptMic();
    tray_->recheckPerms();
    tray_->openAxSettings();
    tray_.reset();
    settle();
    EXPECT_EQ(log_, QStringList());
    EXPECT_EQ(services_.notifications, QStringList());
}

TEST_F(TrayMenuTest, WithoutAnyTrayHostTheUserIsToldOnceWhatToInstall) {
    services_.trayHost = false;
    tray_->setupStatusItem();
    settle();
    ASSERT_EQ(services_.notifications.size(), 1);
    EXPECT_TRUE(services_.notifications.first().startsWith(
        QStringLiteral("Voxmire has no menu on this desktop\n")));
    EXPECT_TRUE(services_.notifications.first().contains(QStringLiteral("install a tray host")));
}

TEST_F(TrayMenuTest, TheIconShowsTheRecordingCounterUntilItIsHidden) {
    tray_->setupStatusItem();
    phase_ = DictationOrchestrator::Phase::recording;
    tray_->showRecordingCounter(QStringLiteral("0:07"));
    EXPECT_EQ(tray_->statusItem()->toolTip(), QStringLiteral("Voxmire · recording 0:07"));
    tray_->showRecordingCounter(std::nullopt);
    EXPECT_EQ(tray_->statusItem()->toolTip(), QStringLiteral("Voxmire"));
}

// A tray host drops a submenu whose item leaves the layout: while the menu or a submenu the
// pointer reached is open, it stays as the user sees it, and catches up when it closes or
// one of its items is chosen.
TEST_F(TrayMenuTest, AnOpenMenuHoldsStillUntilItClosesOrAnItemIsChosen) {
    services_.isSignedIn = true;
    tray_->setupStatusItem();
    QMenu& menu = *tray_->statusMenu();
    QMenu* cleanup = nullptr;
    for (QMenu* sub : menu.findChildren<QMenu*>())
        if (sub->title().startsWith(QStringLiteral("Cleanup")))
            cleanup = sub;
    ASSERT_TRUE(cleanup);
    const struct {
        QString error;
        std::function<void()> close;
    } closings[] = {
        {QStringLiteral("Audio device lost"), [&] { emit menu.aboutToHide(); }},
        {QStringLiteral("Network down"), [&] { cleanup->actions().first()->trigger(); }},
    };
    for (const auto& [error, close] : closings) {
        emit menu.aboutToShow();
        emit cleanup->aboutToShow();
        const QStringList shown = menuTitles(menu);
        statusLine_.showError(error, std::nullopt, false);
        EXPECT_EQ(menuTitles(menu), shown) << error.toStdString();
        close();
        EXPECT_TRUE(menuTitles(menu).contains(QStringLiteral("⚠ ") + error))
            << menuTitles(menu).join(u'|').toStdString();
    }
}

TEST_F(TrayMenuTest, ItemsReachTheirWindowsAndTheMailApplication) {
    tray_->openVocabulary();
    tray_->openSnippets();
    tray_->showSettings();
    tray_->showAuditLog();
    tray_->openSupportEmail();
    EXPECT_EQ(log_, QStringList({QStringLiteral("showSettings vocabulary"),
                                 QStringLiteral("showSettings snippets"),
                                 QStringLiteral("showSettings -"), QStringLiteral("showAuditLog"),
                                 QStringLiteral("openUrl mailto")}));
}

TEST_F(TrayMenuTest, EachToggleFlipsItsOwnSettingInTheStoreAndPersistsIt) {
    const std::function<void()> toggles[] = {
        [this] { tray_->toggleVocabularyBiasing(); },
        [this] { tray_->toggleContextBiasing(); },
        [this] { tray_->toggleDiffModal(); },
        [this] { tray_->toggleLivePreview(); },
    };
    const auto values = [](const SettingsStore& store) {
        return QList<bool>{store.vocabularyBiasingEnabled(), store.contextBiasingEnabled(),
                           store.showVerbatimDiffModal(), store.showLivePartials()};
    };
    for (qsizetype i = 0; i < qsizetype(std::size(toggles)); ++i) {
        QList<bool> expected = values(settings_);
        expected[i] = !expected[i];
        toggles[i]();
        EXPECT_EQ(values(settings_), expected) << i;
        // A store loaded afterwards from the same defaults reads the same.
        EXPECT_EQ(values(SettingsStore(defaults_)), expected) << i;
    }
}

TEST_F(TrayMenuTest, ModeItemsTakeOnlyTheirOwnRawValues) {
    for (const QVariant& ignored : {QVariant(), QVariant(1), QVariant(QStringLiteral("Polish")),
                                    QVariant(QStringLiteral("Local"))}) {
        tray_->setCleanupMode(ignored);
        tray_->setTranscriptionMode(ignored);
    }
    EXPECT_EQ(settings_.defaultOutputMode(), OutputMode::verbatim);
    EXPECT_EQ(settings_.transcriptionMode(), SettingsTypes::TranscriptionMode::cloud);

    tray_->setCleanupMode(QStringLiteral("polish"));
    EXPECT_EQ(settings_.defaultOutputMode(), OutputMode::polish);
    if (SystemInfo::canRunOnDevice()) {
        // Before the model is installed, choosing the device offers its download instead.
        tray_->setTranscriptionMode(QStringLiteral("local"));
        EXPECT_EQ(settings_.transcriptionMode(), SettingsTypes::TranscriptionMode::cloud);
        EXPECT_EQ(log_, QStringList{QStringLiteral("showModelDownload")});
        ModelHubWorld world(ModelSource::fromDefaults(UserDefaults::standard()), "weights",
                            ModelDownloader::defaultModelsRoot());
        TestSupport::await(world.downloader->download());
        settle();
        ASSERT_TRUE(ModelDownloader::shared().installedModelFolder());
    }
    tray_->setTranscriptionMode(QStringLiteral("local"));
    EXPECT_EQ(settings_.transcriptionMode(), SettingsTypes::TranscriptionMode::local);
}

}  // namespace
