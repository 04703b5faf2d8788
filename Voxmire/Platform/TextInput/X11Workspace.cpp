#include "Platform/TextInput/X11Workspace.h"

#include <QSocketNotifier>

#include <optional>

#include <xcb/xcb.h>

#include "Platform/TextInput/X11ClientProcess.h"

namespace {

struct ReplyDeleter {
    void operator()(void* reply) const { free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, ReplyDeleter>;

}  // namespace

struct X11Workspace::Connection {
    xcb_connection_t* xcb = nullptr;
    xcb_window_t root = XCB_NONE;
    xcb_atom_t activeWindow = XCB_NONE;
    xcb_atom_t gtkApplicationId = XCB_NONE;
    xcb_atom_t kdeDesktopFile = XCB_NONE;
    xcb_atom_t clientList = XCB_NONE;
    std::optional<X11ClientProcess> clients;

    ~Connection() {
        if (xcb)
            xcb_disconnect(xcb);
    }

    xcb_atom_t atom(const char* name) const {
        const auto cookie = xcb_intern_atom(xcb, 0, uint16_t(strlen(name)), name);
        const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(xcb, cookie, nullptr));
        return reply ? reply->atom : XCB_NONE;
    }

    // Asks for a property; the reply is read with `value`. Requests sent before their
    // replies are read share one wait for the server.
    xcb_get_property_cookie_t ask(xcb_window_t window, xcb_atom_t name) const {
        return xcb_get_property(xcb, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096);
    }

    // The property's bytes; empty when the window or the property is gone.
    QByteArray value(xcb_get_property_cookie_t cookie) const {
        const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(xcb, cookie, nullptr));
        if (!reply || reply->format == 0)
            return {};
        const int length = xcb_get_property_value_length(reply.get());
        return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
    }

    QByteArray property(xcb_window_t window, xcb_atom_t name) const {
        return value(ask(window, name));
    }

    static quint32 cardinal(const QByteArray& value) {
        if (value.size() < int(sizeof(quint32)))
            return 0;
        quint32 number = 0;
        memcpy(&number, value.constData(), sizeof number);
        return number;
    }
};

X11Workspace::X11Workspace(QObject* parent) : Workspace(parent), connection_(new Connection) {
    int screenNumber = 0;
    xcb_connection_t* xcb = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(xcb)) {
        xcb_disconnect(xcb);
        return;
    }
    connection_->xcb = xcb;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(xcb));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    connection_->root = screens.data->root;
    connection_->activeWindow = connection_->atom("_NET_ACTIVE_WINDOW");
    connection_->gtkApplicationId = connection_->atom("_GTK_APPLICATION_ID");
    connection_->kdeDesktopFile = connection_->atom("_KDE_NET_WM_DESKTOP_FILE");
    connection_->clients.emplace(xcb);
    connection_->clientList = connection_->atom("_NET_CLIENT_LIST");

    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(xcb, connection_->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(xcb);
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(xcb), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &X11Workspace::processEvents);
    lastActivated_ = readFrontmost();
}

X11Workspace::~X11Workspace() = default;

std::optional<RunningApplication> X11Workspace::frontmostApplication() {
    auto application = readFrontmost();
    // The replies may have queued events that the socket will not announce again.
    QMetaObject::invokeMethod(this, &X11Workspace::processEvents, Qt::QueuedConnection);
    return application;
}

WindowFocus X11Workspace::windowFocus() {
    if (!connection_->xcb)
        return {};
    const auto cookie = xcb_get_input_focus(connection_->xcb);
    const auto active = connection_->ask(connection_->root, connection_->activeWindow);
    const Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(connection_->xcb, cookie, nullptr));
    // No focus, or focus following the pointer (PointerRoot, 1), names no window.
    constexpr xcb_window_t pointerRoot = 1;
    const bool named = focus && focus->focus != XCB_NONE && focus->focus != pointerRoot;
    WindowFocus current{Connection::cardinal(connection_->value(active)), named ? focus->focus : 0};
    QMetaObject::invokeMethod(this, &X11Workspace::processEvents, Qt::QueuedConnection);
    return current;
}

QList<RunningApplication> X11Workspace::runningApplications() {
    QList<RunningApplication> applications;
    if (!connection_->xcb)
        return applications;
    const QByteArray list = connection_->property(connection_->root, connection_->clientList);
    for (qsizetype offset = 0; offset + qsizetype(sizeof(quint32)) <= list.size();
         offset += sizeof(quint32)) {
        quint32 window = 0;
        memcpy(&window, list.constData() + offset, sizeof window);
        const auto application = applicationOf(window);
        const bool known = application && std::any_of(applications.cbegin(), applications.cend(),
                                                      [&](const RunningApplication& seen) {
                                                          return seen.bundleIdentifier ==
                                                                 application->bundleIdentifier;
                                                      });
        if (application && !application->bundleIdentifier.isEmpty() && !known)
            applications << *application;
    }
    QMetaObject::invokeMethod(this, &X11Workspace::processEvents, Qt::QueuedConnection);
    return applications;
}

bool X11Workspace::activateWindow(quint64 window) {
    if (!connection_->xcb || window == 0)
        return false;
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = xcb_window_t(window);
    request.type = connection_->activeWindow;
    // Source 2: a request on the user's behalf, which window managers do not refuse as
    // focus stealing.
    request.data.data32[0] = 2;
    request.data.data32[1] = XCB_CURRENT_TIME;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_send_event(connection_->xcb, 0, connection_->root, mask,
                   reinterpret_cast<const char*>(&request));
    return xcb_flush(connection_->xcb) > 0;
}

std::optional<RunningApplication> X11Workspace::readFrontmost() {
    if (!connection_->xcb)
        return std::nullopt;
    const quint32 window =
        Connection::cardinal(connection_->property(connection_->root, connection_->activeWindow));
    return window == XCB_NONE ? std::nullopt : applicationOf(window);
}

std::optional<RunningApplication> X11Workspace::applicationOf(quint32 window) {
    const Connection& c = *connection_;
    RunningApplication application;
    // All asked at once: one wait for the server, not three.
    const auto gtkId = c.ask(window, c.gtkApplicationId);
    const auto kdeFile = c.ask(window, c.kdeDesktopFile);
    const auto wmClassNames = c.ask(window, XCB_ATOM_WM_CLASS);
    application.processIdentifier = c.clients->of(window);
    QString id = QString::fromUtf8(c.value(gtkId));
    const QString kdeId = QString::fromUtf8(c.value(kdeFile));
    if (id.isEmpty()) {
        id = kdeId;
        if (id.endsWith(QLatin1String(".desktop")))
            id.chop(int(sizeof(".desktop") - 1));
    }
    // WM_CLASS holds two NUL-terminated strings: the instance, then the class.
    const QList<QByteArray> wmClass = c.value(wmClassNames).split('\0');
    const QString instance = QString::fromLocal8Bit(wmClass.value(0));
    const QString windowClass = QString::fromLocal8Bit(wmClass.value(1));
    if (id.isEmpty() && (!instance.isEmpty() || !windowClass.isEmpty()))
        id = desktopEntries_.idForWindowClass(instance, windowClass);
    if (id.isEmpty() && application.processIdentifier == 0)
        return std::nullopt;

    application.bundleIdentifier = id;
    application.localizedName =
        desktopEntries_.displayName(id).value_or(windowClass.isEmpty() ? id : windowClass);
    return application;
}

bool X11Workspace::drainActiveWindowChanges() {
    bool changed = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_->xcb)) {
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
            changed |=
                notify->window == connection_->root && notify->atom == connection_->activeWindow;
        }
        free(event);
    }
    if (xcb_connection_has_error(connection_->xcb))
        notifier_->setEnabled(false);
    return changed;
}

void X11Workspace::processEvents() {
    if (!connection_->xcb)
        return;
    while (drainActiveWindowChanges()) {
        auto current = readFrontmost();
        if (!current || current == lastActivated_)
            continue;
        lastActivated_ = current;
        Q_EMIT applicationActivated(*current);
    }
}
