#include "Platform/TextInput/X11FocusOwner.h"

#include <QPointer>
#include <QSocketNotifier>

#include <xcb/res.h>

#include "Platform/Connections/XcbConnection.h"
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
    xcb_atom_t wmPid = XCB_NONE;
    bool clientIds = false;

    Server() {
        if (!x.isOpen())
            return;
        root = xcb_setup_roots_iterator(xcb_get_setup(x.get())).data->root;
        activeWindow = x.atom("_NET_ACTIVE_WINDOW");
        wmPid = x.atom("_NET_WM_PID");
        const xcb_query_extension_reply_t* resources = xcb_get_extension_data(x.get(), &xcb_res_id);
        if (resources && resources->present) {
            // Client ids came with version 1.2 of the extension.
            const auto version =
                xcb_res_query_version_reply(x.get(), xcb_res_query_version(x.get(), 1, 2), nullptr);
            clientIds = version && (version->server_major > 1 ||
                                    (version->server_major == 1 && version->server_minor >= 2));
            free(version);
        }
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(x.get(), root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(x.get());
    }

    // The process the X server records for the client that made the window: it comes from
    // the server's socket, so a client cannot make it up (nor can a sandbox's own process
    // numbering hide it).
    qint64 clientProcess(xcb_window_t window) {
        if (!clientIds)
            return 0;
        const xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        xcb_res_query_client_ids_reply_t* reply = xcb_res_query_client_ids_reply(
            x.get(), xcb_res_query_client_ids(x.get(), 1, &spec), nullptr);
        if (!reply)
            return 0;
        qint64 process = 0;
        for (auto ids = xcb_res_query_client_ids_ids_iterator(reply); ids.rem > 0 && process == 0;
             xcb_res_client_id_value_next(&ids)) {
            if ((ids.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
                xcb_res_client_id_value_value_length(ids.data) >= 1)
                process = *xcb_res_client_id_value_value(ids.data);
        }
        free(reply);
        return process;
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
            return {0, QStringLiteral("no X server")};
        const quint32 window = cardinal(x.readProperty(root, activeWindow, false).data);
        if (window == XCB_NONE)
            return {0, QStringLiteral("no active window")};
        if (!holdsInputFocus(window))
            return {0, QStringLiteral("the active window does not hold the input focus")};
        qint64 process = clientProcess(window);
        if (process == 0)
            process = cardinal(x.readProperty(window, wmPid, false).data);
        if (process == 0)
            return {0, QStringLiteral("the active window's process cannot be told")};
        return {process, {}};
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
