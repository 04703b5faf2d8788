#include "SettingsWindowFixture.h"

#include <QDir>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>
#include <QUuid>

#include "Windows/Settings/SettingsWindow.h"
#include "harness/TestSupport.h"

void SettingsWindowFixture::SetUp() {
    folder = TestSupport::testRoot() + QStringLiteral("/data-") +
             QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(folder);
    defaults = std::make_unique<UserDefaults>(folder + QStringLiteral("/defaults.json"));
    settings = std::make_unique<SettingsStore>(*defaults);
    vocabulary = std::make_unique<VocabularyService>(*defaults, clock);
    snippets = std::make_unique<SnippetStore>(*defaults, clock);
    auditLog = std::make_unique<AuditLog>(folder, *defaults, clock,
                                          [this] { return settings->auditLogRetention(); });
    audioRecovery = std::make_unique<AudioRecoveryStore>(folder, *defaults, clock);
    recovery = std::make_unique<RecoveryStore>(folder, *defaults, clock,
                                               [this] { return settings->recoveryRetention(); });
    wal = std::make_unique<TranscriptWAL>(folder, *defaults, clock, *recovery,
                                          [this] { return settings->recoveryRetention(); });
    settings->setStoreHooks({
        [this](SettingsStore::AuditLogRetention r) { auditLog->applyRetention(r); },
        [this](SettingsStore::RecoveryRetention r) { recovery->applyRetention(r); },
        [] {},
    });
}

void SettingsWindowFixture::TearDown() {
    controller.reset();
}

SettingsWindowDependencies SettingsWindowFixture::dependencies() {
    return {*settings,
            *vocabulary,
            *snippets,
            *auditLog,
            *audioRecovery,
            *recovery,
            *wal,
            workspace,
            desktopEntries,
            *onDeviceModel,
            account,
            *defaults,
            {[this](bool optedOut) {
                 telemetryCalls << QStringLiteral("optedOut=%1").arg(optedOut);
             },
             [] { return false; }, [this] { telemetryCalls << QStringLiteral("start"); },
             [this] { telemetryCalls << QStringLiteral("applyOptOut"); }, telemetryConfigured},
            folder,
            QStringLiteral("com.voxmire.Voxmire.dev"),
            canRunOnDevice,
            QStringLiteral("Test CPU"),
            true,
            [this] { ++previews; },
            [this] { ++auditLogShown; },
            [this] {
                ++modelDownloadShown;
                if (onModelDownload)
                    onModelDownload();
            },
            realConfirmations ? std::function<bool(const Confirmation&)>()
                              : [this](const Confirmation& confirmation) {
                                    confirmations << confirmation.message;
                                    return !answers.isEmpty() && answers.takeFirst();
                                },
            [this](const QUrl& url) { opened << url; }};
}

SettingsWindow& SettingsWindowFixture::openWindow(std::optional<SettingsSection> section) {
    if (!controller)
        controller = std::make_unique<SettingsWindowController>(dependencies());
    controller->show(section);
    SettingsWindow& window = controller->window();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    return window;
}

void SettingsWindowFixture::screenshot(const QString& name) {
    const QString artifacts = QStringLiteral(VOXMIRE_TEST_ARTIFACTS);
    QDir().mkpath(artifacts);
    QTest::qWait(100);
    const QImage image = controller->window().grab().toImage();
    EXPECT_TRUE(image.save(artifacts + QLatin1Char('/') + name + QStringLiteral(".png")))
        << name.toStdString();
    // The whole section, beyond what the window shows without scrolling.
    const auto* pane = controller->window().findChild<QStackedWidget*>();
    const auto* area = qobject_cast<const QScrollArea*>(pane->currentWidget());
    area->widget()->grab().toImage().save(artifacts + QLatin1Char('/') + name +
                                          QStringLiteral("-full.png"));
}
