#include "Platform/TextInput/X11SecureInput.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>

#include <qcoro/qcorodbuspendingcall.h>

#include <X11/Xlib.h>

namespace {
constexpr int screenSaverTimeoutMs = 250;
}

X11SecureInput::X11SecureInput() : display_(XOpenDisplay(nullptr)) {}

X11SecureInput::~X11SecureInput() {
    if (display_)
        XCloseDisplay(display_);
}

QCoro::Task<bool> X11SecureInput::isActive() {
    // The screen saver is asked first, and the keyboard tried while its answer is on the way.
    const QDBusPendingCall locked = askScreenLocked();
    if (keyboardGrabbedElsewhere())
        co_return true;
    const QDBusPendingReply<bool> reply = co_await locked;
    co_return reply.isValid() && reply.value();
}

namespace {

// The window a grab of the keyboard can be made on without the focused client hearing of it:
// a grab elsewhere takes the focus from the focus window and gives it back, and so does one
// on the focus window itself while the pointer is over a window inside it (the server tells
// that window the focus left it). Either way a browser takes it for the user leaving the
// field (the page's field loses the focus, and its accessibility shows another element
// focused from then on). The deepest window inside the focus window under the pointer,
// else the focus window.
Window quietGrabWindow(Display* display, Window focus) {
    constexpr int maxDepth = 32;
    Window at = focus;
    for (int depth = 0; depth < maxDepth; ++depth) {
        Window root = None;
        Window child = None;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned int buttons = 0;
        if (!XQueryPointer(display, at, &root, &child, &rootX, &rootY, &x, &y, &buttons) ||
            child == None)
            break;
        at = child;
    }
    return at;
}

}  // namespace

// X11 cannot be asked who holds the keyboard; a grab of our own that the server refuses
// as already taken tells, and is let go at once.
bool X11SecureInput::keyboardGrabbedElsewhere() {
    if (!display_)
        return false;
    Window focus = None;
    int revertTo = 0;
    XGetInputFocus(display_, &focus, &revertTo);
    if (focus == None || focus == PointerRoot)
        focus = DefaultRootWindow(display_);
    int status = GrabNotViewable;
    // A window that is not mapped cannot hold a grab; the root can.
    for (const Window window :
         {quietGrabWindow(display_, focus), focus, DefaultRootWindow(display_)}) {
        status = XGrabKeyboard(display_, window, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        if (status != GrabNotViewable)
            break;
    }
    if (status == GrabSuccess) {
        XUngrabKeyboard(display_, CurrentTime);
        XSync(display_, False);
    }
    return status == AlreadyGrabbed || status == GrabFrozen;
}

QDBusPendingCall X11SecureInput::askScreenLocked() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.ScreenSaver"),
        QStringLiteral("/org/freedesktop/ScreenSaver"),
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("GetActive"));
    return QDBusConnection::sessionBus().asyncCall(call, screenSaverTimeoutMs);
}
