#pragma once

#include <QByteArray>
#include <QSet>

struct _XDisplay;

// Sends exact key codes as a person's keyboard would: through XTest, but on the X server's
// own keyboard device (Xvfb's "Xvfb keyboard") rather than on the XTest keyboard that
// programs type through, so that the key events name a real keyboard as their source.
// (xdotool adds modifier keys of its own: a key down of Alt_R also presses Alt_L.) Key
// codes of Xvfb's keymap: Control_L 37, Alt_L 64, Alt_R 108, ISO_Level3_Shift 92.
class XTestKeyboard {
public:
    static constexpr unsigned controlL = 37;
    static constexpr unsigned altL = 64;
    static constexpr unsigned altR = 108;
    static constexpr unsigned level3Shift = 92;
    static constexpr unsigned shiftL = 50;
    static constexpr unsigned letterA = 38;
    static constexpr unsigned letterC = 54;
    static constexpr unsigned letterQ = 24;
    static constexpr unsigned returnKey = 36;
    static constexpr unsigned home = 110;

    // `displayName` empty: the DISPLAY of the environment. Keys still held at the end are
    // let go, so that a test that stops early leaves no key down for the next.
    explicit XTestKeyboard(const QByteArray& displayName = {});
    ~XTestKeyboard();
    XTestKeyboard(const XTestKeyboard&) = delete;
    XTestKeyboard& operator=(const XTestKeyboard&) = delete;

    bool isOpen() const { return device_ != nullptr; }
    void press(unsigned keyCode);
    void release(unsigned keyCode);

private:
    void send(unsigned keyCode, bool down);

    _XDisplay* display_ = nullptr;
    // The opened keyboard, an XDevice (an unnamed struct in Xlib's headers).
    void* device_ = nullptr;
    QSet<unsigned> held_;
};
