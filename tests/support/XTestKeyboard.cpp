#include "XTestKeyboard.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

XTestKeyboard::XTestKeyboard(const QByteArray& displayName)
    : display_(XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData())) {}

XTestKeyboard::~XTestKeyboard() {
    if (display_)
        XCloseDisplay(display_);
}

void XTestKeyboard::press(unsigned keyCode) {
    send(keyCode, true);
}

void XTestKeyboard::release(unsigned keyCode) {
    send(keyCode, false);
}

void XTestKeyboard::send(unsigned keyCode, bool down) {
    XTestFakeKeyEvent(display_, keyCode, down ? True : False, CurrentTime);
    XSync(display_, False);
}
