#include "Platform/Keys/X11KeySource.h"

#include <QSocketNotifier>
#include <mutex>
#include <set>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace {

// Xlib's I/O error handler is process-wide and Qt's (like Xlib's own exit handler) ends the
// process. A lost connection of ours must only disable the source, so our handler answers
// for our displays and hands every other display to the handler it replaced.
std::mutex g_displaysLock;
std::set<Display*> g_ourDisplays;
XIOErrorHandler g_previousIoHandler = nullptr;

int ioErrorHandler(Display* display) {
    {
        std::lock_guard guard(g_displaysLock);
        if (g_ourDisplays.count(display))
            return 0;
    }
    return g_previousIoHandler ? g_previousIoHandler(display) : 0;
}

void installIoErrorHandler() {
    XIOErrorHandler previous = XSetIOErrorHandler(ioErrorHandler);
    if (previous != ioErrorHandler)
        g_previousIoHandler = previous;
}

void markLost(Display*, void* source) {
    *static_cast<bool*>(source) = true;
}

// The property the X server sets on the keyboards and pointers that XTest input goes
// through.
constexpr char kXTestDeviceProperty[] = "XTEST Device";

bool isXTestDevice(Display* display, int device, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const bool found = XIGetProperty(display, device, property, 0, 1, False, XA_INTEGER, &type,
                                     &format, &count, &remaining, &data) == Success &&
                       type == XA_INTEGER && format == 8 && count == 1 && data && data[0] != 0;
    if (data)
        XFree(data);
    return found;
}

bool hasXInput2(Display* display, int* opcode) {
    int event = 0;
    int error = 0;
    if (!XQueryExtension(display, "XInputExtension", opcode, &event, &error))
        return false;
    int major = 2;
    int minor = 2;
    return XIQueryVersion(display, &major, &minor) == Success && major >= 2;
}

}  // namespace

X11KeySource::X11KeySource(QByteArray displayName, QObject* parent)
    : KeySource(parent), displayName_(std::move(displayName)) {}

X11KeySource::~X11KeySource() {
    uninstall();
}

bool X11KeySource::isAvailable(const QByteArray& displayName) {
    Display* display = XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData());
    if (!display)
        return false;
    int opcode = 0;
    const bool available = hasXInput2(display, &opcode);
    XCloseDisplay(display);
    return available;
}

bool X11KeySource::install() {
    uninstall();
    display_ = XOpenDisplay(displayName_.isEmpty() ? nullptr : displayName_.constData());
    if (!display_) {
        setFailureReason(QStringLiteral("cannot connect to the X display"));
        return false;
    }
    {
        std::lock_guard guard(g_displaysLock);
        g_ourDisplays.insert(display_);
    }
    installIoErrorHandler();
    ioError_ = false;
    XSetIOErrorExitHandler(display_, markLost, &ioError_);
    if (!hasXInput2(display_, &xinputOpcode_)) {
        setFailureReason(QStringLiteral("the X server has no XInput 2"));
        uninstall();
        return false;
    }
    notifier_ = new QSocketNotifier(ConnectionNumber(display_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &X11KeySource::readEvents);
    if (!selectRawKeys()) {
        setFailureReason(QStringLiteral("the X connection was lost"));
        uninstall();
        return false;
    }
    return true;
}

void X11KeySource::uninstall() {
    // The notifier may be the one whose signal is being delivered right now.
    if (notifier_) {
        notifier_->setEnabled(false);
        notifier_->deleteLater();
        notifier_ = nullptr;
    }
    selected_ = false;
    if (!display_)
        return;
    XCloseDisplay(display_);
    std::lock_guard guard(g_displaysLock);
    g_ourDisplays.erase(display_);
    display_ = nullptr;
}

bool X11KeySource::connectionAlive() const {
    return display_ && !ioError_;
}

bool X11KeySource::isEnabled() const {
    return connectionAlive() && selected_;
}

bool X11KeySource::reenable() {
    return connectionAlive() && selectRawKeys();
}

bool X11KeySource::selectRawKeys() {
    unsigned char keys[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(keys, XI_RawKeyPress);
    XISetMask(keys, XI_RawKeyRelease);
    unsigned char hierarchy[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(hierarchy, XI_HierarchyChanged);
    XIEventMask masks[]{{XIAllMasterDevices, sizeof(keys), keys},
                        {XIAllDevices, sizeof(hierarchy), hierarchy}};
    XISelectEvents(display_, DefaultRootWindow(display_), masks, 2);
    selectLayoutChanges();
    findSyntheticKeyboards();
    XSync(display_, False);
    selected_ = connectionAlive();
    return selected_;
}

void X11KeySource::selectLayoutChanges() {
    int opcode = 0;
    int event = 0;
    int error = 0;
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    if (!XkbQueryExtension(display_, &opcode, &event, &error, &major, &minor)) {
        xkbEventCode_.reset();
        return;
    }
    xkbEventCode_ = event;
    constexpr unsigned long changes = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    XkbSelectEvents(display_, XkbUseCoreKbd, changes, changes);
}

void X11KeySource::findSyntheticKeyboards() {
    syntheticKeyboards_.clear();
    const Atom property = XInternAtom(display_, kXTestDeviceProperty, True);
    if (property == None)
        return;
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display_, XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
        if (devices[i].use == XISlaveKeyboard &&
            isXTestDevice(display_, devices[i].deviceid, property))
            syntheticKeyboards_.insert(devices[i].deviceid);
    }
    if (devices)
        XIFreeDeviceInfo(devices);
}

std::optional<KeySource::KeySet> X11KeySource::liveKeys() {
    if (!connectionAlive())
        return std::nullopt;
    char keymap[32] = {};
    XQueryKeymap(display_, keymap);
    if (!connectionAlive())
        return std::nullopt;
    KeySet held;
    for (int code = 8; code < 256; ++code) {
        const Key key = keyFromEvdevCode(code - 8);
        if (key != Key::other && (keymap[code / 8] & (1 << (code % 8))))
            held.set(key, true);
    }
    return held;
}

void X11KeySource::readEvents() {
    // One layout change arrives as several notifications: told once per read.
    bool layoutChanged = false;
    while (connectionAlive() && XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (xkbEventCode_ && event.type == *xkbEventCode_) {
            layoutChanged = true;
            continue;
        }
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != xinputOpcode_ ||
            !XGetEventData(display_, cookie))
            continue;
        const int type = cookie->evtype;
        const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
        const bool isUserKey = (type == XI_RawKeyPress || type == XI_RawKeyRelease) &&
                               !syntheticKeyboards_.contains(raw->sourceid);
        const Key key = isUserKey ? keyFromEvdevCode(raw->detail - 8) : Key::other;
        XFreeEventData(display_, cookie);
        if (type == XI_HierarchyChanged)
            findSyntheticKeyboards();
        // Of the other keys only the presses matter: one typed during a hold.
        if (isUserKey && (key != Key::other || type == XI_RawKeyPress))
            emit keyChanged(key, type == XI_RawKeyPress);
    }
    if (layoutChanged)
        emit keyboardLayoutChanged();
    if (!connectionAlive())
        connectionLost();
}

void X11KeySource::connectionLost() {
    if (!notifier_)
        return;
    notifier_->setEnabled(false);
    selected_ = false;
    emit disabled();
}
