#include "DesktopPlatform.h"

#include "AtspiAccessibility.h"
#include "NullKeySynth.h"
#include "NullSecureInput.h"
#include "NullWorkspace.h"
#include "SessionProbe.h"
#include "X11KeySynth.h"
#include "X11Pasteboard.h"
#include "X11SecureInput.h"
#include "X11Workspace.h"

namespace {

bool x11Insertion() {
    return SessionProbe::choice().insertion == PlatformChoice::Insertion::x11PasteChord;
}

}  // namespace

// Each layer lives until the process ends; none is destroyed during static teardown,
// after the application object is gone.
Workspace& DesktopPlatform::workspace() {
    static Workspace* layer = []() -> Workspace* {
        if (SessionProbe::choice().frontmost == PlatformChoice::Frontmost::x11ActiveWindow)
            return new X11Workspace;
        return new NullWorkspace;
    }();
    return *layer;
}

Accessibility& DesktopPlatform::accessibility() {
    static auto* layer = new AtspiAccessibility;
    return *layer;
}

KeySynth& DesktopPlatform::keySynth() {
    static KeySynth* layer =
        x11Insertion() ? static_cast<KeySynth*>(new X11KeySynth) : new NullKeySynth;
    return *layer;
}

Pasteboard& DesktopPlatform::pasteboard() {
    static auto* layer = new X11Pasteboard;
    return *layer;
}

SecureInput& DesktopPlatform::secureInput() {
    static SecureInput* layer =
        x11Insertion() ? static_cast<SecureInput*>(new X11SecureInput) : new NullSecureInput;
    return *layer;
}
