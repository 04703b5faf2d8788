#include "PendingAppWindows.h"

#include "App/DesktopWelcomeWindow.h"
#include "Platform/Log.h"
#include "Windows/WelcomeWindowController.h"

namespace {

void notYet(const char* window) {
    qCInfo(lcApp).noquote() << QStringLiteral("[windows] the %1 is not part of this build yet")
                                   .arg(QLatin1String(window));
}

}  // namespace

bool PendingAppWindows::welcomeWindowOpen() const {
    return desktopWelcomeWindow().window() != nullptr;
}

void PendingAppWindows::showWelcomeWindow() {
    desktopWelcomeWindow().showWelcomeWindow();
}

void PendingAppWindows::setOnPermissionChange(std::function<void()> callback) {
    desktopWelcomeWindow().onPermissionChange = std::move(callback);
}

void PendingAppWindows::setOnWelcomeClose(std::function<void()> callback) {
    desktopWelcomeWindow().onClose = std::move(callback);
}

void PendingAppWindows::showSettings(std::optional<SettingsSection> section) {
    if (!section)
        notYet("settings window");
    else if (*section == SettingsSection::vocabulary)
        notYet("settings window (vocabulary)");
    else
        notYet("settings window (snippets)");
}

void PendingAppWindows::showAuditLog() {
    notYet("audit-log window");
}

void PendingAppWindows::showModelDownload() {
    notYet("model download window");
}
