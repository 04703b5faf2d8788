#pragma once

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "App/Tray/AppWindows.h"
#include "App/Tray/DictationHooks.h"
#include "App/Tray/InsertionMenuActions.h"
#include "App/Tray/RecoveryMenuActions.h"
#include "App/Tray/ShellServices.h"
#include "App/Tray/StatusLine.h"
#include "App/Tray/StatusMenu.h"
#include "App/Tray/StatusMenuActions.h"
#include "Diagnostics/UpdaterAuditDelegate.h"
#include "Platform/TextInput/Workspace.h"

class Pasteboard;
class SettingsStore;

// The status item in the system tray (the only way in: there is no main window): its icon,
// its menu with the key equivalents, and what the menu's items do. The menu follows the
// current state whenever something it shows changes and before it opens; while it or one of
// its submenus is open it stays as the user sees it, and catches up when it closes.
// Main thread only.
class TrayMenu : public QObject, public StatusMenuActions {
    Q_OBJECT
public:
    struct Dependencies {
        ShellServices& services;
        AppWindows& windows;
        Workspace& workspace;
        Pasteboard& pasteboard;
        // The toggles and the mode items write here; the menu reads it at each rebuild.
        SettingsStore& settings;
        Clock& clock;
        StatusLine& statusLine;
        const UpdaterAuditDelegate& updater;
        // Read at each use: the dictation side may be wired after the menu is made.
        const DictationHooks& dictation;
    };

    explicit TrayMenu(Dependencies dependencies);
    ~TrayMenu() override;

    // Puts the icon in the tray with its menu; without a tray host the user is told once.
    void setupStatusItem();
    // Rebuilds the menu from the current state, then the icon.
    void refreshStatusMenu();
    void refreshStatusIcon();
    // The recording time on the icon and in its tooltip while a take records; none hides it.
    void showRecordingCounter(const std::optional<QString>& text);
    // Puts a recovered dictation's text on the clipboard; false when it is gone.
    bool copyRecoveredDictation(const QUuid& entry);

    QSystemTrayIcon* statusItem() const { return statusItem_.get(); }
    QMenu* statusMenu() const { return statusMenu_.get(); }

    void restartForUpdate() override;
    void promptMic() override;
    void openAxSettings() override;
    // Reads the permissions again, starts the dictation key once Accessibility is granted,
    // and flashes what changed or is still missing.
    void recheckPerms() override;
    void toggleVocabularyBiasing() override;
    void toggleContextBiasing() override;
    void toggleDiffModal() override;
    void toggleLivePreview() override;
    void showAuditLog() override;
    void openVocabulary() override;
    void openSnippets() override;
    void showSettings() override;
    void showModelDownload() override;
    void quit() override;
    void showSignIn() override;
    void setCleanupMode(const QVariant& represented) override;
    void setTranscriptionMode(const QVariant& represented) override;
    void pasteLastTranscript() override;
    void recoverInsert(const QVariant& represented) override;
    void recoverCopy(const QVariant& represented) override;
    void recoverDiscard(const QVariant& represented) override;
    void recoverClearAll() override;
    void audioRecoverRetry(const QVariant& represented) override;
    void audioRecoverDiscard(const QVariant& represented) override;
    void audioRecoverClearAll() override;
    void openSupportEmail() override;

private:
    static QCoro::Task<> tellWhenNoTrayHost(QPointer<TrayMenu> self);
    static QCoro::Task<> recheckPermissions(QPointer<TrayMenu> self);
    StatusMenuState menuState() const;
    void rebuildMenu();
    // Follows the opening and closing of the menu and of its submenus.
    void watchMenus();
    void menuOpened();
    void menuClosed();
    // False for this application itself and for one without an identifier.
    bool rememberFrontmostApp(const RunningApplication& application);
    StatusMenu::RetryRoute savedAudioRetryRoute(const AudioRecoveryStore::Entry& entry) const;

    Dependencies d_;
    RecoveryMenuActions recoveryActions_;
    InsertionMenuActions insertionActions_;
    std::unique_ptr<QMenu> statusMenu_;
    std::unique_ptr<QSystemTrayIcon> statusItem_;
    std::optional<QString> lastNonVoxmireFrontmostBundle_;
    std::optional<QString> lastNonVoxmireFrontmostName_;
    std::optional<QString> recordingCounter_;
    bool menuOpen_ = false;
    bool rebuildPending_ = false;
};
