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

// X11 cannot be asked who holds the keyboard; a grab of our own that the server refuses
// as already taken tells, and is let go at once. The grab is made on the window that has the
// keyboard focus: a grab elsewhere takes the focus from it and gives it back, which a browser
// takes for the user leaving the field (the page's field loses the focus, and its
// accessibility shows another element focused from then on).
bool X11SecureInput::keyboardGrabbedElsewhere() {
    if (!display_)
        return false;
    Window focus = None;
    int revertTo = 0;
    XGetInputFocus(display_, &focus, &revertTo);
    if (focus == None || focus == PointerRoot)
        focus = DefaultRootWindow(display_);
    int status = XGrabKeyboard(display_, focus, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    // A focus window that is not mapped cannot hold a grab; the root can.
    if (status == GrabNotViewable)
        status = XGrabKeyboard(display_, DefaultRootWindow(display_), False, GrabModeAsync,
                               GrabModeAsync, CurrentTime);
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
