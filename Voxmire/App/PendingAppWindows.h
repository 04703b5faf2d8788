#pragma once

#include "App/AppWindows.h"
#include "Storage/AuditLogWindowController.h"

// The settings side's windows as far as they exist: the audit log and model download windows
// open; every other request is logged and nothing opens, so the welcome wizard never counts
// as open.
class PendingAppWindows final : public AppWindows {
public:
    // The audit log window on the process's stores, clipboard and settings.
    PendingAppWindows();
    bool welcomeWindowOpen() const override { return false; }
    void showWelcomeWindow() override;
    // No wizard opens, so neither callback can run.
    void setOnPermissionChange(std::function<void()>) override {}
    void setOnWelcomeClose(std::function<void()>) override {}
    void showSettings(std::optional<SettingsSection> section) override;
    void showAuditLog() override;
    void showModelDownload() override;

private:
    AuditLogWindowController auditLog_;
};
