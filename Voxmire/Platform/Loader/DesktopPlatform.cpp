#include "Platform/Loader/DesktopPlatform.h"

#include "Platform/Loader/SessionProbe.h"
#include "Platform/TextInput/ActiveFrameFocusOwner.h"
#include "Platform/TextInput/AtspiAccessibility.h"
#include "Platform/TextInput/AtspiWorkspace.h"
#include "Platform/TextInput/DataControlPasteboard.h"
#include "Platform/TextInput/FallbackWorkspace.h"
#include "Platform/TextInput/ForeignToplevelWorkspace.h"
#include "Platform/TextInput/NullKeySynth.h"
#include "Platform/TextInput/NullSecureInput.h"
#include "Platform/TextInput/NullWorkspace.h"
#include "Platform/TextInput/SwayFocusOwner.h"
#include "Platform/TextInput/VirtualKeyboardKeySynth.h"
#include "Platform/TextInput/X11FocusOwner.h"
#include "Platform/TextInput/X11KeySynth.h"
#include "Platform/TextInput/X11Pasteboard.h"
#include "Platform/TextInput/X11SecureInput.h"
#include "Platform/TextInput/X11Workspace.h"
#include "Support/AppIdentity.h"

namespace {

PlatformChoice::Insertion insertion() {
    return SessionProbe::choice().insertion;
}

bool waylandInsertion() {
    return insertion() == PlatformChoice::Insertion::waylandPasteChord ||
           insertion() == PlatformChoice::Insertion::waylandTyping;
}

// Sway names the process of the focused window's client; none elsewhere.
AtspiFocusOwner* swayOwner() {
    if (!SessionProbe::snapshot().swayIpc)
        return nullptr;
    return new SwayFocusOwner(qEnvironmentVariable("SWAYSOCK"));
}

}  // namespace

// Each layer lives until the process ends; none is destroyed during static teardown,
// after the application object is gone.
Workspace& DesktopPlatform::workspace() {
    static Workspace* layer = []() -> Workspace* {
        switch (SessionProbe::choice().frontmost) {
            case PlatformChoice::Frontmost::x11ActiveWindow:
                return new X11Workspace;
            case PlatformChoice::Frontmost::accessibilityThenToplevel:
                return new FallbackWorkspace(new AtspiWorkspace(swayOwner()),
                                             new ForeignToplevelWorkspace(appId()));
            case PlatformChoice::Frontmost::accessibility:
                return new AtspiWorkspace;
            case PlatformChoice::Frontmost::foreignToplevel:
                return new ForeignToplevelWorkspace(appId());
            case PlatformChoice::Frontmost::none:
                break;
        }
        return new NullWorkspace;
    }();
    return *layer;
}

Accessibility& DesktopPlatform::accessibility() {
    // Where the X server or sway tells whose client the active window is, that process
    // decides whose focus announcements count; elsewhere the one connection that reports an
    // active window.
    static auto* layer = new AtspiAccessibility([]() -> AtspiFocusOwner* {
        if (SessionProbe::choice().frontmost == PlatformChoice::Frontmost::x11ActiveWindow)
            return new X11FocusOwner;
        if (AtspiFocusOwner* sway = swayOwner())
            return sway;
        return new ActiveFrameFocusOwner;
    }());
    return *layer;
}

KeySynth& DesktopPlatform::keySynth() {
    static KeySynth* layer = []() -> KeySynth* {
        switch (insertion()) {
            case PlatformChoice::Insertion::x11PasteChord:
                return new X11KeySynth;
            case PlatformChoice::Insertion::waylandPasteChord:
            case PlatformChoice::Insertion::waylandTyping:
                return new VirtualKeyboardKeySynth;
            case PlatformChoice::Insertion::accessibilityOnly:
                break;
        }
        return new NullKeySynth;
    }();
    return *layer;
}

Pasteboard& DesktopPlatform::pasteboard() {
    static Pasteboard* layer = []() -> Pasteboard* {
        // Without clipboard control it is unavailable, and text is typed key by key.
        if (waylandInsertion())
            return new DataControlPasteboard;
        return new X11Pasteboard;
    }();
    return *layer;
}

SecureInput& DesktopPlatform::secureInput() {
    static SecureInput* layer = insertion() == PlatformChoice::Insertion::x11PasteChord
                                    ? static_cast<SecureInput*>(new X11SecureInput)
                                    : new NullSecureInput;
    return *layer;
}
