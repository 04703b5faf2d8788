#include "DesktopPlatform.h"

#include "AtspiAccessibility.h"
#include "X11KeySynth.h"
#include "X11Pasteboard.h"
#include "X11SecureInput.h"
#include "X11Workspace.h"

// Each layer lives until the process ends; none is destroyed during static teardown,
// after the application object is gone.
Workspace& DesktopPlatform::workspace() {
    static auto* layer = new X11Workspace;
    return *layer;
}

Accessibility& DesktopPlatform::accessibility() {
    static auto* layer = new AtspiAccessibility;
    return *layer;
}

KeySynth& DesktopPlatform::keySynth() {
    static auto* layer = new X11KeySynth;
    return *layer;
}

Pasteboard& DesktopPlatform::pasteboard() {
    static auto* layer = new X11Pasteboard;
    return *layer;
}

SecureInput& DesktopPlatform::secureInput() {
    static auto* layer = new X11SecureInput;
    return *layer;
}
