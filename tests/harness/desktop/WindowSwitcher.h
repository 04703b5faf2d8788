#pragma once

#include <QString>

#include "harness/desktop/DesktopProgram.h"

// Another window on the desktop, and the way a user goes to it and back to an application's
// window, with a click or Alt+Tab: the window manager activates each in turn (X11: openbox,
// asked by `xdotool windowactivate`, then the input focus set on the window as well, which
// makes a browser see the focus leave and come back once more; sway: its focus command).
class WindowSwitcher {
public:
    explicit WindowSwitcher(bool wayland);

    // Activates the other window, then the window of `appId` (its X11 class, its Wayland app
    // id); true once both were.
    bool awayAndBackTo(const QString& appId);

private:
    bool activate(const QString& appId);

    const bool wayland_;
    DesktopProgram other_;
};
