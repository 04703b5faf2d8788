#pragma once

#include <memory>

#include "KeySynth.h"

class WaylandConnection;
struct zwp_virtual_keyboard_v1;

// Synthetic keys on Wayland through a virtual keyboard of our own
// (zwp_virtual_keyboard_v1), created once with a US keymap and kept for the whole process,
// since a keyboard appearing on the seat can cost a client its focus.
class VirtualKeyboardKeySynth : public KeySynth {
public:
    VirtualKeyboardKeySynth();
    ~VirtualKeyboardKeySynth() override;

    bool isAvailable() override;
    bool post(Chord chord) override;

private:
    void sendKey(quint32 code, bool down);
    void sendModifiers(quint32 depressed);

    std::unique_ptr<WaylandConnection> connection_;
    zwp_virtual_keyboard_v1* keyboard_ = nullptr;
    quint32 controlMask_ = 0;
    quint32 shiftMask_ = 0;
};
