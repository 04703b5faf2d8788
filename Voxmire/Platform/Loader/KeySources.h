#pragma once

#include <memory>

#include "Platform/Keys/KeySource.h"

// The key source the platform loader chose for this session. X11 sees every key but Fn,
// and on Wayland only the input of X clients; evdev sees everything the keyboards send but
// needs read access.
namespace KeySources {

// A source suited to the session and to the dictation key (Fn may need another source).
std::unique_ptr<KeySource> make(KeySource::Chord chord);
// Whether the chosen source can read the keyboard.
bool keyAccess();
// Whether some readable keyboard reports an Fn key.
bool fnVisible();
// Whether the session's keyboard layout makes Right Alt the level-3 shift (AltGr), as far
// as the session tells: the X server's keymap, or the layouts sway reports.
bool rightAltShiftsLevelThree();
// Whether the dictation key is a binding of sway's, which leaves Right Alt to the layout
// where it is AltGr.
bool keyBoundBySway();
// The watchdog of a killed instance's sway key bindings starts this program with
// `SwayKeySource::removalArgument` and then `arguments`: removes the bindings they name that
// are ours and that the user's configuration does not bind now. The process's exit code.
int removeBindingsOfGoneInstance(const QStringList& arguments);
// At the end of the process, after the event loop: lets the sources uninstalled last finish
// taking their bindings away from the compositor.
void finishUninstalling();

}  // namespace KeySources
