#pragma once

#include <QFile>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "Support/Result.h"

// A capture file: 16-bit little-endian mono PCM in a RIFF WAVE container. Samples are
// given as floats in -1...1 and clamped. The header's sizes are kept current after every
// second of audio while recording, so that a file left by a killed process says how much
// audio it holds, and are set exactly when the file is finished (finish() or destruction).
class WavFileWriter {
public:
    // Creates the file (owner read/write only); the error is the file system's text.
    static Result<std::unique_ptr<WavFileWriter>, QString> create(const QString& path,
                                                                  double sampleRate);
    ~WavFileWriter();

    // The 16-bit samples the file stores for `samples`.
    static std::vector<std::int16_t> toPcm16(const float* samples, std::size_t count);

    Result<void, QString> append(const float* samples, std::size_t count);
    Result<void, QString> append(const std::vector<std::int16_t>& samples);
    double sampleRate() const { return sampleRate_; }
    void finish();

private:
    WavFileWriter(const QString& path, double sampleRate);
    bool writeHeader();
    void refreshHeader();

    QFile file_;
    double sampleRate_;
    std::uint32_t dataBytes_ = 0;
    // The data size the header on disk states.
    std::uint32_t headerBytes_ = 0;
    bool finished_ = false;
};
