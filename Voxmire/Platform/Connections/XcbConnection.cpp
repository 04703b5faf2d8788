#include "Platform/Connections/XcbConnection.h"

#include <poll.h>

namespace {

// Room left in a request for its own header.
constexpr int requestHeaderBytes = 64;
// Property writes stay well below the server's request limit, as other owners keep them.
constexpr int propertyBytesCap = 256 * 1024;

}  // namespace

XcbConnection::XcbConnection() {
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_))
        return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const xcb_window_t window = xcb_generate_id(connection_);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);
    maxPropertyBytes_ =
        std::min<int>(int(xcb_get_maximum_request_length(connection_) * 4) - requestHeaderBytes,
                      propertyBytesCap);
    xcb_flush(connection_);
    window_ = window;
}

XcbConnection::~XcbConnection() {
    if (window_ != XCB_NONE)
        xcb_destroy_window(connection_, window_);
    xcb_disconnect(connection_);
}

xcb_atom_t XcbConnection::atom(const QByteArray& name) {
    {
        std::lock_guard guard(lock_);
        if (const auto known = atoms_.constFind(name); known != atoms_.constEnd())
            return *known;
    }
    const auto cookie = xcb_intern_atom(connection_, 0, uint16_t(name.size()), name.constData());
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection_, cookie, nullptr);
    if (!reply)
        return XCB_NONE;
    const xcb_atom_t atom = reply->atom;
    free(reply);
    std::lock_guard guard(lock_);
    atoms_.insert(name, atom);
    names_.insert(atom, name);
    return atom;
}

QByteArray XcbConnection::atomName(xcb_atom_t atom) {
    {
        std::lock_guard guard(lock_);
        if (const auto known = names_.constFind(atom); known != names_.constEnd())
            return *known;
    }
    xcb_get_atom_name_reply_t* reply =
        xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, atom), nullptr);
    if (!reply)
        return {};
    const QByteArray name(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
    free(reply);
    std::lock_guard guard(lock_);
    atoms_.insert(name, atom);
    names_.insert(atom, name);
    return name;
}

XcbConnection::Event XcbConnection::waitFor(
    const std::function<bool(const xcb_generic_event_t&)>& wanted, Deadline deadline,
    const std::function<void(const xcb_generic_event_t&)>& other) {
    xcb_flush(connection_);
    while (!xcb_connection_has_error(connection_)) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            Event owned(event, &free);
            if (wanted(*event))
                return owned;
            if (other)
                other(*event);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd ready[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0},
                           {interruptFd_, POLLIN, 0}};
        poll(ready, interruptFd_ < 0 ? 1 : 2, int(left.count()) + 1);
        if (ready[1].revents)
            break;
    }
    return {nullptr, &free};
}

XcbConnection::Property XcbConnection::readProperty(xcb_window_t window, xcb_atom_t property,
                                                    bool take, qsizetype maxBytes) {
    // The server counts in units of four bytes and deletes only a value read to its end.
    const auto cookie =
        xcb_get_property(connection_, take, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                         uint32_t(std::max<qsizetype>(maxBytes, 0) / 4 + 1));
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection_, cookie, nullptr);
    Property value;
    if (!reply)
        return value;
    value.type = reply->type;
    value.format = reply->format == 0 ? 8 : reply->format;
    const int length = xcb_get_property_value_length(reply);
    if (reply->bytes_after > 0 || length > maxBytes) {
        value.whole = false;
        free(reply);
        return value;
    }
    value.data = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), length);
    free(reply);
    return value;
}

void XcbConnection::answer(const xcb_selection_request_event_t& request, xcb_atom_t property) {
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = property;
    xcb_send_event(connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&notify));
    xcb_flush(connection_);
}
