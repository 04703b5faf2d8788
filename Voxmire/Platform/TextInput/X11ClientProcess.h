#pragma once

#include <QtGlobal>

#include <xcb/xcb.h>

// The process of the X client that made a window, as the X server records it through its
// X-Resource extension. It comes from the server's socket, so a client cannot make it up (nor
// can a sandbox's own process numbering hide it), unlike _NET_WM_PID, which any client may
// write on any window.
class X11ClientProcess {
public:
    explicit X11ClientProcess(xcb_connection_t* connection);

    // Whether the server tells client processes (version 1.2 of the extension).
    bool isAvailable() const { return available_; }
    // Blocks for the server's answer; 0 where it names no process.
    qint64 of(xcb_window_t window) const;

private:
    xcb_connection_t* connection_;
    bool available_ = false;
};
