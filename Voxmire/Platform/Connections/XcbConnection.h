#pragma once

#include <QByteArray>
#include <QHash>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>

#include <xcb/xcb.h>

// A connection of our own to the X server with an unmapped window that receives
// selection and property events; safe to use from several threads.
class XcbConnection {
public:
    using Deadline = std::chrono::steady_clock::time_point;
    using Event = std::unique_ptr<xcb_generic_event_t, decltype(&free)>;

    XcbConnection();
    ~XcbConnection();
    XcbConnection(const XcbConnection&) = delete;
    XcbConnection& operator=(const XcbConnection&) = delete;

    bool isOpen() const { return window_ != XCB_NONE; }
    xcb_connection_t* get() const { return connection_; }
    xcb_window_t window() const { return window_; }
    // The most bytes one property write may carry.
    int maxPropertyBytes() const { return maxPropertyBytes_; }

    xcb_atom_t atom(const QByteArray& name);
    QByteArray atomName(xcb_atom_t atom);

    // Ends every wait from now on once `fd` is readable (another thread's word to stop).
    void interruptWaitsOn(int fd) { interruptFd_ = fd; }
    // The next event for which `wanted` holds, by `deadline`; events before it go to
    // `other`. None when the deadline passed, the connection broke or the wait was
    // interrupted.
    Event waitFor(const std::function<bool(const xcb_generic_event_t&)>& wanted, Deadline deadline,
                  const std::function<void(const xcb_generic_event_t&)>& other = {});

    // A property's value, deleted from the window once read whole when `take`. A value larger
    // than `maxBytes` is not read: it comes back empty and not `whole`.
    struct Property {
        xcb_atom_t type = XCB_NONE;
        int format = 8;
        QByteArray data;
        bool whole = true;
    };
    Property readProperty(xcb_window_t window, xcb_atom_t property, bool take,
                          qsizetype maxBytes = std::numeric_limits<qint32>::max());

    // Tells the requestor of a selection that its answer is in `property`, or that there is
    // none (XCB_NONE).
    void answer(const xcb_selection_request_event_t& request, xcb_atom_t property);

    static int eventType(const xcb_generic_event_t& event) { return event.response_type & 0x7f; }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = XCB_NONE;
    int maxPropertyBytes_ = 0;
    int interruptFd_ = -1;
    std::mutex lock_;
    QHash<QByteArray, xcb_atom_t> atoms_;
    QHash<xcb_atom_t, QByteArray> names_;
};
