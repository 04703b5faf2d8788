#include "PendingAppWindows.h"

#include "Platform/Log.h"
#include "Transcription/ModelDownloadWindowController.h"

namespace {

void notYet(const char* window) {
    qCInfo(lcApp).noquote() << QStringLiteral("[windows] the %1 is not part of this build yet")
                                   .arg(QLatin1String(window));
}

}  // namespace

void PendingAppWindows::showWelcomeWindow() {
    notYet("welcome window");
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
    ModelDownloadWindowController::shared().show();
}
