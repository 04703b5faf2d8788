/*
 * Types paste shortcuts through a Wayland virtual keyboard. The constructor connects, uploads a US
 * keymap and keeps the modifier masks taken from it; if any of this fails, keyboard_ stays null
 * and post returns false. For a chord, post sends key events with sendKey and the matching
 * modifier state with sendModifiers, then flushes them together.
 */
#include "VirtualKeyboardKeySynth.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <QDeadlineTimer>

#include <virtual-keyboard-unstable-v1-client.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "Log.h"
#include "WaylandConnection.h"

namespace {

constexpr quint32 keymapFormatXkbV1 = 1;

// The US keymap as text, in a sealed-size memory file the compositor maps.
struct Keymap {
    // On success the descriptor belongs to the caller of usKeymap, who must close it.
    int fd = -1;
    quint32 size = 0;
    quint32 controlMask = 0;
    quint32 shiftMask = 0;
};

std::optional<Keymap> usKeymap() {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context)
        return std::nullopt;
    const xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    std::optional<Keymap> result;
    if (keymap) {
        char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
        // The size counts the terminating zero, which belongs to the text the compositor maps.
        const quint32 size = quint32(qstrlen(text) + 1);
        const int fd = memfd_create("voxmire-keymap", MFD_CLOEXEC);
        if (fd >= 0 && write(fd, text, size) == ssize_t(size)) {
            // A mask has the bit of the modifier's index in this keymap: index 0 gives 1, index 2
            // gives 4.
            result = Keymap{fd, size, 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_CTRL),
                            1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT)};
        } else if (fd >= 0) {
            close(fd);
        }
        free(text);
        xkb_keymap_unref(keymap);
    }
    xkb_context_unref(context);
    return result;
}

quint32 now() {
    // Milliseconds of a monotonic clock cut to 32 bits, so the value wraps after about 49.7 days.
    return quint32(QDeadlineTimer::current().deadline());
}

}  // namespace

VirtualKeyboardKeySynth::VirtualKeyboardKeySynth() : connection_(WaylandConnection::open()) {
    if (!connection_)
        return;
    auto* manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
        connection_->bind(&zwp_virtual_keyboard_manager_v1_interface, 1));
    const auto keymap = usKeymap();
    if (!manager || !connection_->seat() || !keymap) {
        qCWarning(lcInject).noquote() << "no virtual keyboard in this Wayland session";
        if (manager)
            wl_proxy_destroy(reinterpret_cast<wl_proxy*>(manager));
        if (keymap)
            close(keymap->fd);
        return;
    }
    keyboard_ =
        zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, connection_->seat());
    // The keymap has to be sent before any key, since the protocol treats keys without one as an
    // error. Our descriptor can be closed right after, as libwayland duplicates it when queuing
    // the request.
    zwp_virtual_keyboard_v1_keymap(keyboard_, keymapFormatXkbV1, keymap->fd, keymap->size);
    close(keymap->fd);
    controlMask_ = keymap->controlMask;
    shiftMask_ = keymap->shiftMask;
    wl_proxy_destroy(reinterpret_cast<wl_proxy*>(manager));
    connection_->roundtrip();
}

VirtualKeyboardKeySynth::~VirtualKeyboardKeySynth() {
    // Runs before the connection_ member is destroyed, so the proxy goes while its connection
    // still exists.
    if (keyboard_)
        zwp_virtual_keyboard_v1_destroy(keyboard_);
}

bool VirtualKeyboardKeySynth::isAvailable() {
    // keyboard_ is tested first: it is null when no connection was opened, and connection_ is then
    // not touched.
    return keyboard_ && connection_->isAlive();
}

// Takes plain evdev codes such as KEY_V, without the offset of 8 that XKB keycodes add.
void VirtualKeyboardKeySynth::sendKey(quint32 code, bool down) {
    zwp_virtual_keyboard_v1_key(
        keyboard_, now(), code,
        down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

void VirtualKeyboardKeySynth::sendModifiers(quint32 depressed) {
    // Latched and locked modifiers and the layout group are sent as 0, so Caps Lock is off and the
    // first layout applies.
    zwp_virtual_keyboard_v1_modifiers(keyboard_, depressed, 0, 0, 0);
}

bool VirtualKeyboardKeySynth::post(Chord chord) {
    if (!isAvailable())
        return false;
    // A virtual keyboard's modifier state is what it says it is, key by key.
    struct Step {
        quint32 modifierKey;
        quint32 mask;
    };
    QList<Step> modifiers;
    quint32 key = KEY_V;
    switch (chord) {
        case Chord::ctrlV:
            modifiers = {{KEY_LEFTCTRL, controlMask_}};
            break;
        case Chord::ctrlShiftV:
            modifiers = {{KEY_LEFTCTRL, controlMask_}, {KEY_LEFTSHIFT, shiftMask_}};
            break;
        case Chord::shiftInsert:
            modifiers = {{KEY_LEFTSHIFT, shiftMask_}};
            key = KEY_INSERT;
            break;
    }
    // The mask grows with each press and shrinks in reverse order. With Control as 4 and Shift as
    // 1, ctrlShiftV sends 4, then 5, then V down and up, then 4, then 0, so no modifier is left
    // held.
    quint32 mask = 0;
    for (const Step& step : modifiers) {
        sendKey(step.modifierKey, true);
        mask |= step.mask;
        sendModifiers(mask);
    }
    sendKey(key, true);
    sendKey(key, false);
    for (auto step = modifiers.crbegin(); step != modifiers.crend(); ++step) {
        sendKey(step->modifierKey, false);
        mask &= ~step->mask;
        sendModifiers(mask);
    }
    // Requests wait in a client-side buffer until flushed. The true below means the chord was sent
    // on its way, not that an application acted on it.
    connection_->flush();
    qCDebug(lcInject).noquote() << "posted" << chordName(chord) << "through the virtual keyboard";
    return true;
}
