#pragma once

#include <memory>

#include "App/AppWindows.h"
#include "App/PendingAppWindows.h"

class SettingsWindowController;
class SoundPlayer;

// The windows the launch and the menu open: the settings window over the application's
// stores; the others still stand-ins. Main thread only.
class DesktopAppWindows final : public AppWindows {
public:
    DesktopAppWindows();
    ~DesktopAppWindows() override;

    bool welcomeWindowOpen() const override { return pending_.welcomeWindowOpen(); }
    void showWelcomeWindow() override { pending_.showWelcomeWindow(); }
    void setOnPermissionChange(std::function<void()> callback) override {
        pending_.setOnPermissionChange(std::move(callback));
    }
    void setOnWelcomeClose(std::function<void()> callback) override {
        pending_.setOnWelcomeClose(std::move(callback));
    }
    void showSettings(std::optional<SettingsSection> section) override;
    void showAuditLog() override { pending_.showAuditLog(); }
    void showModelDownload() override { pending_.showModelDownload(); }

private:
    SettingsWindowController& settings();

    PendingAppWindows pending_;
    std::unique_ptr<SettingsWindowController> settings_;
    std::unique_ptr<SoundPlayer> preview_;
};
