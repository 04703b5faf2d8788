#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class AudioFiles;
class M4AEncoder;

// The take's m4a, encoded on the write thread from the same 16-bit samples as its WAV, so
// that at the stop only the pad and the last buffers are left to encode. The first failure
// abandons it (its partial file is deleted) and the stop then exports the WAV as a whole.
// Used on the write thread only.
class IncrementalM4A {
public:
    IncrementalM4A();
    ~IncrementalM4A();
    IncrementalM4A(const IncrementalM4A&) = delete;
    IncrementalM4A& operator=(const IncrementalM4A&) = delete;

    // Starts encoding into `destination` at the WAV's rate; drops any earlier encoder.
    void start(AudioFiles& files, const QString& destination, double sampleRate);
    // Encodes samples that the WAV has just taken.
    void append(const std::vector<std::int16_t>& samples);
    // Hands out the encoder for the stop to finish; none when there is none or it failed.
    std::unique_ptr<M4AEncoder> take();
    // Drops the encoder and its partial file.
    void abandon();

private:
    std::unique_ptr<M4AEncoder> encoder_;
};
