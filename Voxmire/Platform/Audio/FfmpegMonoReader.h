#pragma once

#include <QString>
#include <vector>

#include "Platform/Audio/FfmpegHandles.h"

// Decodes a file's first audio stream and lets libswresample bring it to packed float mono
// at the asked rate. One read per reader.
class FfmpegMonoReader {
public:
    Result<std::vector<float>, QString> read(const QString& path, int sampleRate);

private:
    Result<void, QString> open(const QString& path, int sampleRate);
    Result<void, QString> drain(AVFrame* frame);
    // Appends the resampled frame; a null frame flushes what the resampler still holds.
    Result<void, QString> convert(const AVFrame* frame);

    ffmpeg::Input input_;
    ffmpeg::Codec decoder_;
    ffmpeg::Resampler resampler_;
    int stream_ = -1;
    std::vector<float> samples_;
};
