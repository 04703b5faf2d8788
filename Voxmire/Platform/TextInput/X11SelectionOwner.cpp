#include "Platform/TextInput/X11SelectionOwner.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <xcb/xfixes.h>

namespace {

// How long a write waits for the server's present time before it names none.
constexpr std::chrono::milliseconds timeLimit{250};

}  // namespace

X11SelectionOwner::X11SelectionOwner(const QList<QByteArray>& selections, Observer observer)
    : selections_(selections), observer_(std::move(observer)) {
    if (!x_.isOpen())
        return;
    for (const char* name :
         {"TARGETS", "TIMESTAMP", "MULTIPLE", "INCR", "ATOM_PAIR", "CLIPBOARD", "CLIPBOARD_MANAGER",
          "SAVE_TARGETS", "_VOXMIRE_TIME", "_VOXMIRE_SAVE_TARGETS"})
        x_.atom(name);
    for (const QByteArray& selection : selections_)
        x_.atom(selection);
    const xcb_query_extension_reply_t* fixes = xcb_get_extension_data(x_.get(), &xcb_xfixes_id);
    if (fixes && fixes->present) {
        free(xcb_xfixes_query_version_reply(
            x_.get(), xcb_xfixes_query_version(x_.get(), XCB_XFIXES_MAJOR_VERSION, 0), nullptr));
        fixesEvent_ = fixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
        for (const QByteArray& selection : selections_)
            xcb_xfixes_select_selection_input(
                x_.get(), x_.window(), x_.atom(selection),
                XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                    XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                    XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    }
    xcb_flush(x_.get());
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    thread_ = std::thread([this] { run(); });
}

X11SelectionOwner::~X11SelectionOwner() {
    if (!thread_.joinable())
        return;
    stopping_ = true;
    wake();
    thread_.join();
    close(wakeFd_);
}

void X11SelectionOwner::offer(const QByteArray& selection, const PasteboardSnapshot::Item& item) {
    if (!x_.isOpen())
        return;
    const xcb_atom_t atom = x_.atom(selection);
    Offer next;
    for (const auto& representation : item) {
        const QByteArray name = representation.type.toLatin1();
        next.targets.push_back({x_.atom(name), name,
                                representation.encoding.isEmpty()
                                    ? xcb_atom_t(XCB_NONE)
                                    : x_.atom(representation.encoding.toLatin1()),
                                representation.unitBits, representation.data});
    }
    const xcb_timestamp_t since = serverTime();
    next.since = since;
    {
        std::lock_guard guard(lock_);
        offeredAt_[atom] = since;
        if (item.isEmpty())
            offers_.erase(atom);
        else
            offers_[atom] = std::move(next);
    }
    xcb_set_selection_owner(x_.get(), item.isEmpty() ? XCB_NONE : x_.window(), atom, since);
    xcb_flush(x_.get());
    wake();
}

bool X11SelectionOwner::owns(const QByteArray& selection) {
    if (!x_.isOpen())
        return false;
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
        x_.get(), xcb_get_selection_owner(x_.get(), x_.atom(selection)), nullptr);
    wake();
    const bool ours = reply && reply->owner == x_.window();
    free(reply);
    return ours;
}

bool X11SelectionOwner::handOverToManager(std::chrono::milliseconds limit) {
    xcb_get_selection_owner_reply_t* manager = xcb_get_selection_owner_reply(
        x_.get(), xcb_get_selection_owner(x_.get(), x_.atom("CLIPBOARD_MANAGER")), nullptr);
    wake();
    const bool running = manager && manager->owner != XCB_NONE;
    free(manager);
    if (!running)
        return false;
    // The targets worth keeping: those with data.
    std::vector<xcb_atom_t> targets;
    {
        std::lock_guard guard(lock_);
        if (const auto offer = offers_.find(x_.atom("CLIPBOARD")); offer != offers_.end())
            for (const Target& target : offer->second.targets)
                if (target.encoding != XCB_NONE)
                    targets.push_back(target.target);
        managerAnswer_.reset();
    }
    const xcb_atom_t property = x_.atom("_VOXMIRE_SAVE_TARGETS");
    xcb_change_property(x_.get(), XCB_PROP_MODE_REPLACE, x_.window(), property, XCB_ATOM_ATOM, 32,
                        uint32_t(targets.size()), targets.data());
    xcb_convert_selection(x_.get(), x_.window(), x_.atom("CLIPBOARD_MANAGER"),
                          x_.atom("SAVE_TARGETS"), property, serverTime());
    xcb_flush(x_.get());
    std::unique_lock guard(lock_);
    answered_.wait_for(guard, limit, [&] { return managerAnswer_.has_value(); });
    return managerAnswer_.value_or(false);
}

// The time of a property change on our own window: the server's present time, which a
// new selection owner names.
xcb_timestamp_t X11SelectionOwner::serverTime() {
    quint64 seen = 0;
    {
        std::lock_guard guard(lock_);
        seen = timeEvents_;
    }
    xcb_change_property(x_.get(), XCB_PROP_MODE_APPEND, x_.window(), x_.atom("_VOXMIRE_TIME"),
                        XCB_ATOM_INTEGER, 32, 0, nullptr);
    xcb_flush(x_.get());
    wake();
    std::unique_lock guard(lock_);
    if (!answered_.wait_for(guard, timeLimit, [&] { return timeEvents_ > seen; }))
        return XCB_CURRENT_TIME;
    return lastTime_;
}

void X11SelectionOwner::wake() {
    const uint64_t one = 1;
    if (::write(wakeFd_, &one, sizeof one) < 0)
        return;
}

// Events the main thread's replies pulled in wait in the connection's queue: every call
// that waits for a reply there wakes this loop, which drains the queue before it sleeps.
void X11SelectionOwner::run() {
    pollfd sources[2] = {{xcb_get_file_descriptor(x_.get()), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    while (!stopping_ && !xcb_connection_has_error(x_.get())) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(x_.get())) {
            handle(*event);
            free(event);
        }
        xcb_flush(x_.get());
        poll(sources, 2, -1);
        uint64_t wakes = 0;
        if ((sources[1].revents & POLLIN) && ::read(wakeFd_, &wakes, sizeof wakes) < 0)
            continue;
    }
}

void X11SelectionOwner::handle(const xcb_generic_event_t& event) {
    const int type = XcbConnection::eventType(event);
    if (fixesEvent_ != 0 && type == fixesEvent_)
        return noticeOwner(event);
    switch (type) {
        case XCB_SELECTION_REQUEST:
            return answer(reinterpret_cast<const xcb_selection_request_event_t&>(event));
        case XCB_SELECTION_CLEAR: {
            const auto& clear = reinterpret_cast<const xcb_selection_clear_event_t&>(event);
            std::lock_guard guard(lock_);
            offers_.erase(clear.selection);
            return;
        }
        case XCB_SELECTION_NOTIFY: {
            const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
            if (notify.selection != x_.atom("CLIPBOARD_MANAGER"))
                return;
            std::lock_guard guard(lock_);
            managerAnswer_ = notify.property != XCB_NONE;
            answered_.notify_all();
            return;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
            if (notify.window == x_.window() && notify.atom == x_.atom("_VOXMIRE_TIME")) {
                std::lock_guard guard(lock_);
                lastTime_ = notify.time;
                ++timeEvents_;
                answered_.notify_all();
            } else if (notify.state == XCB_PROPERTY_DELETE) {
                sendNextPart(notify.window, notify.atom);
            }
            return;
        }
        case XCB_DESTROY_NOTIFY: {
            const xcb_window_t gone =
                reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window;
            std::erase_if(transfers_,
                          [&](const auto& transfer) { return transfer.first.first == gone; });
            return;
        }
    }
}

// A change of owner that is not ours and not older than our own last write.
void X11SelectionOwner::noticeOwner(const xcb_generic_event_t& event) {
    const auto& notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event);
    if (notify.owner == x_.window())
        return;
    {
        std::lock_guard guard(lock_);
        const auto ours = offeredAt_.find(notify.selection);
        if (ours != offeredAt_.end() && notify.selection_timestamp <= ours->second)
            return;
    }
    if (observer_.ownedElsewhere)
        observer_.ownedElsewhere(x_.atomName(notify.selection));
}

void X11SelectionOwner::answer(const xcb_selection_request_event_t& request) {
    // Clients older than the conventions name no property: the target serves as one.
    const xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
    bool written = false;
    {
        std::lock_guard guard(lock_);
        if (const auto offer = offers_.find(request.selection); offer != offers_.end())
            written = write(request.requestor, property, request.target, offer->second);
    }
    if (written && observer_.served)
        observer_.served(x_.atomName(request.selection), x_.atomName(request.target));
    x_.answer(request, written ? property : xcb_atom_t(XCB_NONE));
}

bool X11SelectionOwner::write(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t target,
                              const Offer& offer) {
    if (target == x_.atom("TARGETS")) {
        std::vector<xcb_atom_t> targets;
        for (const Target& listed : offer.targets)
            targets.push_back(listed.target);
        xcb_change_property(x_.get(), XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32,
                            uint32_t(targets.size()), targets.data());
        return true;
    }
    if (target == x_.atom("TIMESTAMP")) {
        xcb_change_property(x_.get(), XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER,
                            32, 1, &offer.since);
        return true;
    }
    if (target == x_.atom("MULTIPLE"))
        return writeMultiple(requestor, property, offer);
    for (const Target& value : offer.targets) {
        if (value.target == target && value.encoding != XCB_NONE) {
            writeValue(requestor, property, value);
            return true;
        }
    }
    return false;
}

// The requestor lists pairs of target and property; a pair that fails gets no property. A
// list longer than any clipboard's targets is refused unread.
bool X11SelectionOwner::writeMultiple(xcb_window_t requestor, xcb_atom_t property,
                                      const Offer& offer) {
    XcbConnection::Property pairs =
        x_.readProperty(requestor, property, false, largestMultiple * 2 * sizeof(xcb_atom_t));
    if (!pairs.whole || pairs.format != 32)
        return false;
    auto* atoms = reinterpret_cast<xcb_atom_t*>(pairs.data.data());
    const qsizetype count = pairs.data.size() / qsizetype(sizeof(xcb_atom_t));
    for (qsizetype i = 0; i + 1 < count; i += 2) {
        if (atoms[i] == x_.atom("MULTIPLE") || !write(requestor, atoms[i + 1], atoms[i], offer))
            atoms[i + 1] = XCB_NONE;
    }
    xcb_change_property(x_.get(), XCB_PROP_MODE_REPLACE, requestor, property, x_.atom("ATOM_PAIR"),
                        32, uint32_t(count), atoms);
    return true;
}

// Values larger than one write go in parts: INCR first, then a part each time the
// requestor deletes the last one, then an empty part.
void X11SelectionOwner::writeValue(xcb_window_t requestor, xcb_atom_t property,
                                   const Target& value) {
    const int unitBytes = std::max(value.unitBits / 8, 1);
    if (value.data.size() <= x_.maxPropertyBytes()) {
        xcb_change_property(x_.get(), XCB_PROP_MODE_REPLACE, requestor, property, value.encoding,
                            uint8_t(value.unitBits), uint32_t(value.data.size() / unitBytes),
                            value.data.constData());
        return;
    }
    const uint32_t size = uint32_t(value.data.size());
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(x_.get(), requestor, XCB_CW_EVENT_MASK, &events);
    xcb_change_property(x_.get(), XCB_PROP_MODE_REPLACE, requestor, property, x_.atom("INCR"), 32,
                        1, &size);
    transfers_[{requestor, property}] = {value, 0};
}

void X11SelectionOwner::sendNextPart(xcb_window_t requestor, xcb_atom_t property) {
    const auto found = transfers_.find({requestor, property});
    if (found == transfers_.end())
        return;
    Transfer& transfer = found->second;
    const int unitBytes = std::max(transfer.value.unitBits / 8, 1);
    const QByteArray part = transfer.value.data.mid(transfer.sent, x_.maxPropertyBytes() / 4 * 4);
    xcb_change_property(x_.get(), XCB_PROP_MODE_REPLACE, requestor, property,
                        transfer.value.encoding, uint8_t(transfer.value.unitBits),
                        uint32_t(part.size() / unitBytes), part.constData());
    transfer.sent += part.size();
    if (part.isEmpty()) {
        transfers_.erase(found);
        // Other transfers to the same window (the targets of one MULTIPLE) still need its
        // property changes.
        const auto next = transfers_.lower_bound({requestor, XCB_NONE});
        if (next == transfers_.end() || next->first.first != requestor) {
            const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
            xcb_change_window_attributes(x_.get(), requestor, XCB_CW_EVENT_MASK, &none);
        }
    }
    xcb_flush(x_.get());
}
