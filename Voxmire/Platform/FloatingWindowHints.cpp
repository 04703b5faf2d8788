#include "FloatingWindowHints.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QWindow>
#include <array>
#include <cstdlib>
#include <memory>

#include <xcb/xcb.h>

namespace {

xcb_atom_t internAtom(xcb_connection_t* connection, const QByteArray& name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, false, static_cast<uint16_t>(name.size()), name.constData());
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

struct StateAtoms {
    xcb_atom_t state;
    std::array<xcb_atom_t, 2> skips;
};

// Interned once per process (a round trip each).
const StateAtoms& stateAtoms(xcb_connection_t* connection) {
    static const StateAtoms atoms{internAtom(connection, "_NET_WM_STATE"),
                                  {internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                   internAtom(connection, "_NET_WM_STATE_SKIP_PAGER")}};
    return atoms;
}

}  // namespace

void FloatingWindowHints::keepOffTaskbarAndPager(QWindow& window) {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t* connection = x11->connection();
    const StateAtoms& atoms = stateAtoms(connection);
    if (atoms.state == XCB_ATOM_NONE)
        return;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE,
                        static_cast<xcb_window_t>(window.winId()), atoms.state, XCB_ATOM_ATOM, 32,
                        atoms.skips.size(), atoms.skips.data());
    xcb_flush(connection);
}
