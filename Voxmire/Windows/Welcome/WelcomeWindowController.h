#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <functional>
#include <optional>

#include "Windows/Welcome/WelcomeWizard.h"

class QWidget;
class UserDefaults;
class WelcomeWizardView;

// Owns the onboarding window: a small window that stays above others and hosts the welcome
// wizard on a new user's first launches. It moves aside while the desktop's settings are
// open and comes back to the centre when a permission turns on; it relaunches the
// application when asked from the microphone page; closing it records that the welcome was
// acknowledged (unless a relaunch is under way) and runs the one-shot close handler.
// Main thread only.
class WelcomeWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr const char* acknowledgedKey = "voxmire.welcomeAcknowledged";
    static constexpr int slideMs = 250;

    struct Dependencies {
        PermissionManager& perms;
        Clock& clock;
        UserDefaults& defaults;
        std::function<bool()> signedIn;
        std::function<SettingsTypes::HotkeyChoice()> keyInEffect;
        // Presents the sign-in window (raises it when it is open).
        std::function<void()> showSignIn;
        // Starts a new instance of the application that takes over once this one is gone;
        // the reason on failure.
        std::function<std::optional<QString>()> relaunch;
        // Ends this process.
        std::function<void()> quit;
        // A build without a backend: the ready page leads to the model download.
        bool cloudService = true;
        std::function<bool()> modelInstalled = [] { return false; };
        // Presents the model download window.
        std::function<void()> showModelDownload = [] {};
        // Whether the keyboard layout makes Right Alt AltGr.
        std::function<bool()> rightAltShiftsLevelThree = [] { return false; };
        // Whether the dictation key is a binding of sway's (the sway IPC key source).
        std::function<bool()> keyBoundBySway = [] { return false; };
    };

    explicit WelcomeWindowController(Dependencies dependencies, QObject* parent = nullptr);
    ~WelcomeWindowController() override;

    // Run once after the window closed (not for a relaunch); taken out before it runs.
    std::function<void()> onClose;
    // Run each time the wizard sees a permission turn granted.
    std::function<void()> onPermissionChange;

    // The window while it is open; null before the first show and after a close.
    QWidget* window() const;
    WelcomeWizardView* view() const { return view_; }
    bool isRelaunching() const { return isRelaunching_; }

    // Shows the window, or brings the open one to the front with its page kept.
    void showWelcomeWindow();
    // The account session changed; the ready page may read differently.
    void sessionChanged();

    // What the wizard's callbacks do.
    void moveAside();
    void recenterWindow();
    void relaunchApp();
    void signIn();
    void downloadModel();
    // The user closed the window.
    void markWelcomeAcknowledged();

    // The relaunch of this process: the same program with the flag that makes it wait for
    // this instance to be gone.
    static std::optional<QString> relaunchProcess();

private:
    void raise();
    // The screen's area for windows; none without a window or a screen.
    std::optional<QRect> visibleArea() const;
    void slideTo(const QPoint& origin);
    WelcomeWizard::Callbacks wizardCallbacks();

    Dependencies d_;
    std::unique_ptr<QWidget> window_;
    WelcomeWizardView* view_ = nullptr;
    bool isRelaunching_ = false;
    // The wizard itself is closing the window.
    bool dismissing_ = false;
};
