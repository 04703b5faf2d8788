#pragma once

#include "PlatformLoader.h"
#include "SessionSnapshot.h"

// The snapshot of this process's desktop session and the backends chosen from it, both
// read on first use and kept for the whole process. The first call logs the choice.
namespace SessionProbe {
// Reads the session afresh (a short wl_registry roundtrip and one call to the bus).
SessionSnapshot read();
const SessionSnapshot& snapshot();
const PlatformChoice& choice();
}  // namespace SessionProbe
