#pragma once

#include <memory>

#include "Devices/TextInjector.h"
#include "Platform/TextInput/ActiveFrameFocusOwner.h"
#include "Platform/TextInput/AtspiAccessibility.h"
#include "Platform/TextInput/AtspiWorkspace.h"
#include "Platform/TextInput/DataControlPasteboard.h"
#include "Platform/TextInput/FallbackWorkspace.h"
#include "Platform/TextInput/ForeignToplevelWorkspace.h"
#include "Platform/TextInput/NullKeySynth.h"
#include "Platform/TextInput/NullSecureInput.h"
#include "Platform/TextInput/SwayFocusOwner.h"
#include "Platform/TextInput/VirtualKeyboardKeySynth.h"

// The layers of a sway session on their own connections (sway names the focused window's
// process), or, without synthetic keys, those of a desktop that offers neither: there the
// accessibility bus is the only way in, and the one connection reporting an active window
// owns it.
struct WaylandInjection {
    explicit WaylandInjection(bool syntheticKeys)
        : keys(syntheticKeys ? static_cast<KeySynth*>(new VirtualKeyboardKeySynth)
                             : new NullKeySynth),
          workspace(new AtspiWorkspace(syntheticKeys ? swayOwner() : nullptr),
                    new ForeignToplevelWorkspace("org.example.Ours")),
          accessibility(syntheticKeys ? swayOwner() : new ActiveFrameFocusOwner),
          injector(workspace, accessibility, *keys, pasteboard, secureInput) {}

    static AtspiFocusOwner* swayOwner() {
        return new SwayFocusOwner(qEnvironmentVariable("SWAYSOCK"));
    }

    std::unique_ptr<KeySynth> keys;
    FallbackWorkspace workspace;
    AtspiAccessibility accessibility;
    DataControlPasteboard pasteboard;
    NullSecureInput secureInput;
    TextInjector injector;
};
