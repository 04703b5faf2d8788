#include "Platform/TextInput/X11FocusOwner.h"

#include <QPointer>
#include <QSocketNotifier>
#include <optional>

#include "Platform/Connections/XcbConnection.h"
#include "Platform/TextInput/X11ClientProcess.h"
#include "Support/Async.h"

namespace {

quint32 cardinal(const QByteArray& value) {
    if (value.size() < int(sizeof(quint32)))
        return 0;
    quint32 number = 0;
    memcpy(&number, value.constData(), sizeof number);
    return number;
}

}  // namespace

struct X11FocusOwner::Server {
    XcbConnection x;
    xcb_window_t root = XCB_NONE;
    xcb_atom_t activeWindow = XCB_NONE;
    std::optional<X11ClientProcess> clients;

    Server() {
        if (!x.isOpen())
            return;
        root = xcb_setup_roots_iterator(xcb_get_setup(x.get())).data->root;
        activeWindow = x.atom("_NET_ACTIVE_WINDOW");
        clients.emplace(x.get());
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(x.get(), root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(x.get());
    }

    // Whether the input focus is on the window or inside it.
    bool holdsInputFocus(xcb_window_t window) {
        auto* focus = xcb_get_input_focus_reply(x.get(), xcb_get_input_focus(x.get()), nullptr);
        xcb_window_t inside = focus ? focus->focus : XCB_NONE;
        free(focus);
        // Windows nest only so deep; a loop of parents is not followed for ever.
        for (int depth = 0; depth < 64 && inside != XCB_NONE && inside != root; ++depth) {
            if (inside == window)
                return true;
            auto* tree = xcb_query_tree_reply(x.get(), xcb_query_tree(x.get(), inside), nullptr);
            inside = tree ? tree->parent : XCB_NONE;
            free(tree);
        }
        return false;
    }

    // Blocks for the X server's answers (on a worker: the connection is thread-safe).
    ActiveProcess read() {
        if (!x.isOpen())
            return {0, QStringLiteral("no X server"), {}};
        const quint32 window = cardinal(x.readProperty(root, activeWindow, false).data);
        if (window == XCB_NONE)
            return {0, QStringLiteral("no active window"), {}};
        if (!holdsInputFocus(window))
            return {0, QStringLiteral("the active window does not hold the input focus"), {}};
        // Without the server's word the window's process is unknown.
        const qint64 process = clients->of(window);
        if (process == 0)
            return {0, QStringLiteral("the X server names no process for the active window"), {}};
        return {process, {}, {}};
    }
};

X11FocusOwner::X11FocusOwner(QObject* parent)
    : ProcessFocusOwner(parent), server_(std::make_shared<Server>()) {
    if (!server_->x.isOpen())
        return;
    notifier_ =
        new QSocketNotifier(xcb_get_file_descriptor(server_->x.get()), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &X11FocusOwner::processEvents);
}

X11FocusOwner::~X11FocusOwner() = default;

QCoro::Task<> X11FocusOwner::follow(std::shared_ptr<AtspiBus>) {
    co_return;
}

void X11FocusOwner::processEvents() {
    if (!server_->x.isOpen())
        return;
    bool changed = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(server_->x.get())) {
        if (XcbConnection::eventType(*event) == XCB_PROPERTY_NOTIFY) {
            const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
            changed |= notify->window == server_->root && notify->atom == server_->activeWindow;
        }
        free(event);
    }
    if (xcb_connection_has_error(server_->x.get()))
        notifier_->setEnabled(false);
    if (changed)
        Q_EMIT this->changed();
}

QCoro::Task<ProcessFocusOwner::ActiveProcess> X11FocusOwner::activeProcess() {
    const QPointer<X11FocusOwner> self(this);
    auto read = [server = server_] { return server->read(); };
    const ActiveProcess active = co_await runOnWorker(std::move(read));
    // Events that came in with the answers are not announced by the socket again.
    if (self)
        QMetaObject::invokeMethod(self, &X11FocusOwner::processEvents, Qt::QueuedConnection);
    co_return active;
}
