#pragma once

class UserDefaults;

// The capture's hidden tuning keys: integers in the user defaults, read at each use and
// honoured only inside their range; anything else (absent, not an integer, out of range)
// gives the built-in default.
namespace CaptureTuning {

// "voxmire.tailDrainMs": 50...2000, default 300.
int tailDrainMs(const UserDefaults& defaults);
// "voxmire.trailingSilencePadMs": 1...3000, default 600.
int trailingSilencePadMs(const UserDefaults& defaults);
// "voxmire.skipM4ACompressionUnderSeconds": 0...3600, default 0 (always compress).
int skipCompressionThresholdSeconds(const UserDefaults& defaults);

}  // namespace CaptureTuning
