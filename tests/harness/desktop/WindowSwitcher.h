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

    // Activates the other window; true once it was.
    bool away();
    // Activates the window of `appId` (its X11 class, its Wayland app id); true once it was.
    bool backTo(const QString& appId);

private:
    const bool wayland_;
    DesktopProgram other_;
};
