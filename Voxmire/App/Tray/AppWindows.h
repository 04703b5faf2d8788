#pragma once

#include <functional>
#include <optional>

#include "Windows/Settings/SettingsSection.h"

// The windows of the settings side that the launch and the menu open: the welcome wizard,
// the settings window (at a section), the audit-log window and the model download window.
// Main thread only.
class AppWindows {
public:
    virtual ~AppWindows() = default;

    // The welcome wizard is on screen.
    virtual bool welcomeWindowOpen() const = 0;
    virtual void showWelcomeWindow() = 0;
    // Run by the wizard after a permission changed.
    virtual void setOnPermissionChange(std::function<void()> callback) = 0;
    // Run once when the wizard closes (replaces any earlier callback).
    virtual void setOnWelcomeClose(std::function<void()> callback) = 0;

    // Opens the settings window at the section (its last one when none) and raises it.
    virtual void showSettings(std::optional<SettingsSection> section) = 0;
    virtual void showAuditLog() = 0;
    virtual void showModelDownload() = 0;
};
