#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// One captured buffer of mono 32-bit float samples with its sample rate and the
// monotonic host time of its first sample.
struct AudioBuffer {
    std::vector<float> samples;
    double sampleRate = 0;
    std::int64_t hostTimeNs = 0;
};

// Level measures of one buffer. They run on the audio thread for every captured buffer:
// they read the samples once, allocate nothing and take no lock.

// The root mean square of the samples, summed in single precision in sample order;
// absent for a buffer without samples.
std::optional<float> bufferRMS(const AudioBuffer& buffer);

// Below 0.006: too quiet to carry speech. A buffer without samples is not quiet.
bool isQuietBuffer(const AudioBuffer& buffer);

// Below 0.004: the room's own hum. A buffer without samples is not room tone.
bool isRoomToneBuffer(const AudioBuffer& buffer);
