#pragma once

#include <QByteArray>

struct _XDisplay;

// Sends exact key codes through XTest. (xdotool adds modifier keys of its own: a key down
// of Alt_R also presses Alt_L.) Key codes of Xvfb's keymap: Control_L 37, Alt_L 64,
// Alt_R 108, ISO_Level3_Shift 92.
class XTestKeyboard {
public:
    static constexpr unsigned controlL = 37;
    static constexpr unsigned altL = 64;
    static constexpr unsigned altR = 108;
    static constexpr unsigned level3Shift = 92;
    static constexpr unsigned shiftL = 50;
    static constexpr unsigned letterA = 38;
    static constexpr unsigned returnKey = 36;

    // `displayName` empty: the DISPLAY of the environment.
    explicit XTestKeyboard(const QByteArray& displayName = {});
    ~XTestKeyboard();
    XTestKeyboard(const XTestKeyboard&) = delete;
    XTestKeyboard& operator=(const XTestKeyboard&) = delete;

    bool isOpen() const { return display_ != nullptr; }
    void press(unsigned keyCode);
    void release(unsigned keyCode);

private:
    void send(unsigned keyCode, bool down);

    _XDisplay* display_ = nullptr;
};
