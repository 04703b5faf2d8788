#pragma once

#include "App/AppWindows.h"

// The welcome wizard, and stand-ins for the windows that do not exist yet: each request
// for one of those is logged and nothing opens.
class PendingAppWindows final : public AppWindows {
public:
    bool welcomeWindowOpen() const override;
    void showWelcomeWindow() override;
    void setOnPermissionChange(std::function<void()> callback) override;
    void setOnWelcomeClose(std::function<void()> callback) override;
    void showSettings(std::optional<SettingsSection> section) override;
    void showAuditLog() override;
    void showModelDownload() override;
};
