#pragma once

#include "App/AppWindows.h"

// Stand-in for the settings side's windows until they exist: each request is logged and
// nothing opens, so the welcome wizard never counts as open. The model download window is
// real.
class PendingAppWindows final : public AppWindows {
public:
    bool welcomeWindowOpen() const override { return false; }
    void showWelcomeWindow() override;
    // No wizard opens, so neither callback can run.
    void setOnPermissionChange(std::function<void()>) override {}
    void setOnWelcomeClose(std::function<void()>) override {}
    void showSettings(std::optional<SettingsSection> section) override;
    void showAuditLog() override;
    void showModelDownload() override;
};
