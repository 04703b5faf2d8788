#pragma once

#include <memory>

#include "App/Tray/AppWindows.h"
#include "Windows/AuditLog/AuditLogWindowController.h"

class SettingsWindowController;
class SoundPlayer;

// The windows the launch and the menu open, over the application's stores: the welcome
// wizard, the settings window, the audit log and the model download window. Main thread only.
class DesktopAppWindows final : public AppWindows {
public:
    // The audit log window on the process's stores, clipboard and settings.
    DesktopAppWindows();
    ~DesktopAppWindows() override;

    bool welcomeWindowOpen() const override;
    void showWelcomeWindow() override;
    void setOnPermissionChange(std::function<void()> callback) override;
    void setOnWelcomeClose(std::function<void()> callback) override;
    void showSettings(std::optional<SettingsSection> section) override;
    void showAuditLog() override;
    void showModelDownload() override;

private:
    // Created on first use.
    SettingsWindowController& settings();

    AuditLogWindowController auditLog_;
    std::unique_ptr<SettingsWindowController> settings_;
    std::unique_ptr<SoundPlayer> preview_;
};
