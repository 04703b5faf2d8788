#pragma once

#include <QObject>
#include <functional>

#include "Support/Clock.h"
#include "Windows/Welcome/WizardText.h"

// The welcome wizard's state and navigation: the current page, skipping permissions that
// are already granted, the one-second permission poll on the permission pages, and the
// advance 0.9 s after a permission turns granted on its own page. Accessibility where
// dictation works without it is offered on its page as optional, and never counts as
// missing. The pages only render it and call back. Main thread only.
class WelcomeWizard : public QObject {
    Q_OBJECT
public:
    static constexpr Clock::Duration pollInterval{1000};
    static constexpr Clock::Duration grantedAdvanceDelay{900};

    struct Dependencies {
        PermissionManager& perms;
        Clock& clock;
        // Whether an account session exists now.
        std::function<bool()> signedIn;
        // The dictation key in effect.
        std::function<SettingsTypes::HotkeyChoice()> keyInEffect;
        // False in a build without a backend: the ready page offers the model, not a sign-in.
        bool cloudService = true;
        // Whether the on-device model is installed now.
        std::function<bool()> modelInstalled = [] { return false; };
        // Whether the keyboard layout makes Right Alt AltGr.
        std::function<bool()> rightAltShiftsLevelThree = [] { return false; };
        // Whether the dictation key is a binding of sway's (the sway IPC key source).
        std::function<bool()> keyBoundBySway = [] { return false; };
    };

    // What the wizard hands to its window.
    struct Callbacks {
        std::function<void()> onOpenedSystemSettings;
        std::function<void()> onPermissionChange;
        std::function<void()> onRelaunch;
        std::function<void()> onDismiss;
        // The ready page's "Sign in": the wizard is done and the user wants to sign in.
        std::function<void()> onSignIn;
        // The ready page's "Download the model": the wizard is done, the download comes next.
        std::function<void()> onDownloadModel;
    };

    WelcomeWizard(Dependencies dependencies, Callbacks callbacks, QObject* parent = nullptr);

    WizardStep step() const { return step_; }
    PermStatus microphone() const { return perms_.microphone(); }
    PermStatus accessibility() const { return perms_.accessibility(); }
    // Whether dictation works here without Accessibility.
    bool accessibilityOptional() const { return perms_.accessibilityOptional(); }
    // Whether dictation needs the permission here (else its page offers it as optional).
    bool needs(PermissionKind kind) const;
    // The permissions dictation still needs, microphone first.
    QList<PermissionKind> missingPermissions() const;
    // The pages this run of the wizard shows, in order: the welcome page, the permission
    // pages it goes through (those not granted when it left the welcome page, and any it was
    // sent back to), the ready page.
    QList<WizardStep> pagesShown() const;
    // What the permission page of `kind` says, numbered among the required pages shown.
    PermissionPageText permissionPage(PermissionKind kind) const;
    bool signedIn() const { return signedIn_(); }
    ReadyPage readyPage() const;
    // The restart is offered on the microphone page once its settings were opened here.
    bool offersRestart() const { return openedMicrophoneSettings_; }

    // The window is on screen: refresh once and start the poll.
    void appear();
    // The next page from the current one (continue and skip).
    void advance();
    // The ready page's button for a missing permission: back to its page.
    void fix(PermissionKind kind);
    // The permission page's main button.
    void primaryAction(PermissionKind kind);
    void restart();
    // The ready page's primary button.
    void finish();
    // The ready page's second button.
    void finishSecondary();
    // "Finish without it", "Not now": the wizard ends.
    void finishWithoutIt();
    // The account session or the model changed: the ready page may read differently.
    void sessionChanged() { emit changed(); }

signals:
    // Anything the pages show changed.
    void changed();

private:
    void setStep(WizardStep step);
    void act(ReadyPage::Action action, std::optional<PermissionKind> kind);
    // The permission pages of this run (see `pagesShown`).
    QList<PermissionKind> permissionPages() const;
    void microphoneAction();
    void accessibilityAction();
    void schedulePoll();
    void statusChanged(PermissionKind kind, PermStatus& seen, PermStatus now);

    PermissionManager& perms_;
    Clock& clock_;
    std::function<bool()> signedIn_;
    std::function<SettingsTypes::HotkeyChoice()> keyInEffect_;
    bool cloudService_;
    std::function<bool()> modelInstalled_;
    std::function<bool()> rightAltShiftsLevelThree_;
    std::function<bool()> keyBoundBySway_;
    Callbacks callbacks_;
    WizardStep step_ = WizardStep::welcome;
    // The permission pages planned when the wizard left the welcome page; none before.
    std::optional<QList<PermissionKind>> plannedPages_;
    bool openedMicrophoneSettings_ = false;
    bool polling_ = false;
    PermStatus seenMicrophone_;
    PermStatus seenAccessibility_;
};
