#include "Devices/HotkeyShadow.h"

bool HotkeyShadow::isActive(Choice choice, const KeySet& keys) {
    switch (choice) {
        case Choice::fn:
            return keys.contains(Key::fn);
        case Choice::rightAlt:
            return keys.contains(Key::rightAlt);
        case Choice::ctrlAlt:
            return (keys.contains(Key::leftControl) || keys.contains(Key::rightControl)) &&
                   (keys.contains(Key::leftAlt) || keys.contains(Key::rightAlt));
    }
    return false;
}

HotkeyShadow::Key HotkeyShadow::keyToObserve(Choice choice) {
    switch (choice) {
        case Choice::fn:
            return Key::fn;
        case Choice::rightAlt:
            return Key::rightAlt;
        case Choice::ctrlAlt:
            return Key::leftControl;
    }
    return Key::other;
}

void HotkeyShadow::setHotkey(Choice choice) {
    current_ = choice;
    clear();
}

void HotkeyShadow::clear() {
    wasActive_ = false;
    down_.set(Key::rightAlt, false);
}

HotkeyShadow::Edge HotkeyShadow::handleKey(Key key, bool down) {
    if (key == Key::other)
        return down && typesCharacter() ? Edge::typed : Edge::none;
    down_.set(key, down);
    const bool active = isActive(current_, down_);
    if (active == wasActive_)
        return Edge::none;
    wasActive_ = active;
    typed_ = false;
    return active ? Edge::press : Edge::release;
}

bool HotkeyShadow::typesCharacter() {
    if (!wasActive_ || current_ != Choice::rightAlt || !rightAltShiftsLevelThree_ || typed_)
        return false;
    typed_ = true;
    return true;
}

HotkeyShadow::Edge HotkeyShadow::reconcile(const KeySet& live) {
    down_ = live;
    if (!wasActive_ || isActive(current_, live))
        return Edge::none;
    wasActive_ = false;
    return Edge::release;
}
