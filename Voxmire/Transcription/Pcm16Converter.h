#pragma once

#include <QByteArray>
#include <memory>
#include <optional>

#include "Support/AudioBuffer.h"

struct SwrContext;

// Converts captured float buffers to what the realtime service takes: signed 16-bit
// little-endian samples at 24 kHz, mono. One resampler serves a whole take, so that its
// filter state carries over from buffer to buffer; it is rebuilt when the capture's sample
// rate changes. Not thread-safe: one owner.
class Pcm16Converter {
public:
    static constexpr int kTargetRate = 24000;

    Pcm16Converter();
    ~Pcm16Converter();
    Pcm16Converter(const Pcm16Converter&) = delete;
    Pcm16Converter& operator=(const Pcm16Converter&) = delete;

    // The PCM16 bytes of the buffer (2 per frame); none when it cannot be converted. A buffer
    // shorter than the resampler's filter may give no bytes yet: they come with the next.
    std::optional<QByteArray> convert(const AudioBuffer& buffer);
    // How many times a resampler was built (once per source format).
    int resamplersBuilt() const { return built_; }

private:
    struct Freer {
        void operator()(SwrContext* context) const;
    };
    bool prepare(double sourceRate);

    std::unique_ptr<SwrContext, Freer> context_;
    double sourceRate_ = 0;
    int built_ = 0;
};
