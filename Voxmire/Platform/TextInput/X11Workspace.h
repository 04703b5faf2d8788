#pragma once

#include <memory>

#include "Platform/TextInput/DesktopEntries.h"
#include "Platform/TextInput/Workspace.h"

class QSocketNotifier;

// The frontmost application on X11: the window manager's active window
// (_NET_ACTIVE_WINDOW), identified by _GTK_APPLICATION_ID, _KDE_NET_WM_DESKTOP_FILE or
// WM_CLASS, with its process as the X server knows it (X-Resource; none without it: the
// window's _NET_WM_PID is whatever a client wrote). Activations are seen as changes of the
// root window's active-window property; the keyboard focus is the X input focus. Without
// an X display there is no frontmost application and the focus is unknown.
class X11Workspace : public Workspace {
public:
    explicit X11Workspace(QObject* parent = nullptr);
    ~X11Workspace() override;

    std::optional<RunningApplication> frontmostApplication() override;
    WindowFocus windowFocus() override;
    // The applications of the window manager's client list (_NET_CLIENT_LIST).
    QList<RunningApplication> runningApplications() override;
    // A _NET_ACTIVE_WINDOW request to the window manager.
    bool activateWindow(quint64 window) override;

private:
    struct Connection;

    std::optional<RunningApplication> readFrontmost();
    // True when the active window changed since the last call.
    bool drainActiveWindowChanges();
    void processEvents();
    std::optional<RunningApplication> applicationOf(quint32 window);

    std::unique_ptr<Connection> connection_;
    QSocketNotifier* notifier_ = nullptr;
    DesktopEntries desktopEntries_;
    std::optional<RunningApplication> lastActivated_;
};
