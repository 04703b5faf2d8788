#pragma once

#include <gtest/gtest.h>
#include <QImage>
#include <functional>
#include <memory>

#include "Platform/TextInput/DesktopEntries.h"
#include "Platform/UserDefaults.h"
#include "Processing/SnippetStore.h"
#include "Processing/VocabularyService.h"
#include "Settings/SettingsStore.h"
#include "Storage/AudioRecoveryStore.h"
#include "Storage/AuditLog.h"
#include "Storage/RecoveryStore.h"
#include "Storage/TranscriptWAL.h"
#include "Windows/Settings/OnDeviceModel.h"
#include "Windows/Settings/SettingsAccount.h"
#include "Windows/Settings/SettingsWindowController.h"
#include "Windows/Settings/SettingsWindowDependencies.h"
#include "harness/fakes/FakeClock.h"
#include "harness/fakes/FakeDesktop.h"

class FakeOnDeviceModel : public OnDeviceModel {
public:
    ModelDownloader::DownloadState state() const override { return current; }
    std::optional<QString> installedModelFolder() const override { return folder; }
    void deleteModel() override {
        ++deletions;
        folder.reset();
        current = {};
        emit stateChanged();
    }

    ModelDownloader::DownloadState current;
    std::optional<QString> folder;
    int deletions = 0;
};

class FakeSettingsAccount : public SettingsAccount {
public:
    bool signedIn() const override { return email.has_value(); }
    std::optional<QString> signedInEmail() const override { return email; }
    QCoro::Task<> signOut() override {
        ++signOuts;
        email.reset();
        emit changed();
        co_return;
    }
    void showSignIn() override { ++signInShown; }

    std::optional<QString> email;
    int signOuts = 0;
    int signInShown = 0;
};

// The settings window over stores of its own in a private data folder, fakes for the model,
// the account and the running applications, and counters for what it opens above itself.
class SettingsWindowFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    SettingsWindowDependencies dependencies();
    // The window shown and exposed.
    SettingsWindow& openWindow(std::optional<SettingsSection> section = std::nullopt);
    // Saves the window's picture under the test artifacts.
    void screenshot(const QString& name);

    QString folder;
    FakeClock clock;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<VocabularyService> vocabulary;
    std::unique_ptr<SnippetStore> snippets;
    std::unique_ptr<AuditLog> auditLog;
    std::unique_ptr<AudioRecoveryStore> audioRecovery;
    std::unique_ptr<RecoveryStore> recovery;
    std::unique_ptr<TranscriptWAL> wal;
    FakeWorkspace workspace;
    DesktopEntries desktopEntries;
    FakeOnDeviceModel model;
    // The model the window is given: the fake unless a test puts the real one in its place.
    OnDeviceModel* onDeviceModel = &model;
    FakeSettingsAccount account;
    bool canRunOnDevice = true;
    int previews = 0;
    int auditLogShown = 0;
    int modelDownloadShown = 0;
    std::function<void()> onModelDownload;
    QStringList telemetryCalls;
    bool telemetryConfigured = true;
    QList<QUrl> opened;
    // Answers of the confirmations, in order (none left: Cancel); with `realConfirmations`
    // the window shows its own warning box.
    QList<bool> answers;
    bool realConfirmations = false;
    QStringList confirmations;
    std::unique_ptr<SettingsWindowController> controller;
};
