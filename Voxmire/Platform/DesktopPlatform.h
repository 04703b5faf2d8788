#pragma once

#include "Accessibility.h"
#include "KeySynth.h"
#include "Pasteboard.h"
#include "SecureInput.h"
#include "Workspace.h"

// The desktop session's own platform layers, created on first use (main thread) and kept
// for the whole process.
namespace DesktopPlatform {
Workspace& workspace();
Accessibility& accessibility();
KeySynth& keySynth();
Pasteboard& pasteboard();
SecureInput& secureInput();
}  // namespace DesktopPlatform
