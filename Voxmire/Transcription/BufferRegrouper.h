#pragma once

#include <functional>
#include <optional>

#include "Support/AudioBuffer.h"

// Regroups captured audio into buffers of 100 ms, the unit every buffer count of the
// streaming thresholds assumes: the sound server hands the capture fragments of its own
// choosing (about 60 ms from a null sink's monitor). A change of sample rate, or flush(),
// hands over the shorter rest. One producer at a time; the caller serialises.
class BufferRegrouper {
public:
    using Sink = std::function<bool(AudioBuffer)>;

    explicit BufferRegrouper(Sink sink) : sink_(std::move(sink)) {}

    // Passes on every whole 100 ms gathered; false as soon as the sink refuses one.
    bool push(const AudioBuffer& buffer);
    // Passes on what is left; true when there was nothing or the sink took it.
    bool flush();

private:
    Sink sink_;
    AudioBuffer pending_;
};
