#pragma once

#include "Platform/Keys/KeySource.h"
#include "Settings/SettingsStore.h"

// The dictation key's shadow state, kept apart from any key source so that it can be fed
// key events and tested alone: the chosen key, which of the watched keys are down, and
// whether the last edge fired was a press. It answers which edge, if any, an event fires.
// Where Right Alt is AltGr and is the chosen key, another key pressed during its hold types
// a character: that hold is not dictation (`typed`, once a hold).
class HotkeyShadow {
public:
    using Choice = SettingsStore::HotkeyChoice;
    using Key = KeySource::Key;
    using KeySet = KeySource::KeySet;
    enum class Edge { none, press, release, typed };

    Choice currentHotkey() const { return current_; }
    // Whether the chosen key is considered held: the last edge fired was a press.
    bool hotkeyWasActive() const { return wasActive_; }
    bool rightAltDown() const { return down_.contains(Key::rightAlt); }

    // Changes the key and forgets that it was held, without an edge.
    void setHotkey(Choice choice);
    // Whether the keyboard layout makes Right Alt the level-3 shift (AltGr).
    void setRightAltShiftsLevelThree(bool shifts) { rightAltShiftsLevelThree_ = shifts; }
    // Forgets that the chosen key was held, without an edge. Right Alt counts as up until
    // its own next event; the other keys keep their state.
    void clear();
    // One key went down or up.
    Edge handleKey(Key key, bool down);
    // Repairs the shadow from the keys held right now (after delivery was interrupted):
    // the release that was missed fires; a press that was missed does not.
    Edge reconcile(const KeySet& live);

    // Whether the chosen key counts as held when `keys` are down.
    static bool isActive(Choice choice, const KeySet& keys);
    // The key a source must be able to see for the choice to work.
    static Key keyToObserve(Choice choice);

private:
    // Whether a key pressed now is the first one typed during an AltGr hold.
    bool typesCharacter();

    Choice current_ = Choice::fn;
    bool wasActive_ = false;
    bool rightAltShiftsLevelThree_ = false;
    // The current hold already typed a character.
    bool typed_ = false;
    KeySet down_;
};
