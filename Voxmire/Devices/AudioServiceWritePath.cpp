// AudioService, the path of every tap buffer: the capture file, the frame count, the
// release tail, the live consumers and the level meter.

#include <QFileInfo>
#include <QUuid>
#include <algorithm>
#include <cmath>

#include "Devices/AudioService.h"
#include "Devices/CaptureCompression.h"
#include "Devices/WavFileWriter.h"
#include "Platform/Log.h"
#include "Storage/CaptureFiles.h"

namespace {

// Quiet stretches publish every fourth level; speech publishes every one.
constexpr int kQuietPublishEvery = 4;
constexpr float kQuietLevel = 0.04f;
constexpr float kEnergyDecay = 0.92f;

double seconds(Clock::TimePoint at) {
    return std::chrono::duration<double>(at.time_since_epoch()).count();
}

}  // namespace

std::optional<AudioBuffer> copyPCMBuffer(const AudioBuffer& buffer) {
    if (buffer.samples.empty())
        return std::nullopt;
    return buffer;
}

Result<QString, AudioService::AudioError> AudioService::openCaptureFile(double sampleRate) {
    const QString folder = d_.captureFolder();
    if (folder.isEmpty())
        return fail(AudioError{AudioError::fileCreationFailed,
                               QStringLiteral("the private capture folder is not available")});
    const QString path =
        folder + QLatin1Char('/') +
        CaptureFiles::captureFileBaseName(
            captureOriginMode_ ? rawValue(*captureOriginMode_) : QString(), QUuid::createUuid()) +
        QStringLiteral(".wav");
    auto created = WavFileWriter::create(path, sampleRate);
    if (!created)
        return fail(AudioError{AudioError::fileCreationFailed, created.error()});
    std::unique_ptr<WavFileWriter> file = std::move(created).value();
    writeQueue_.sync([this, &file] {
        fileForWriting_ = std::move(file);
        didLogWriteFailureThisSession_ = false;
    });
    // Opened on the write thread ahead of the first buffer.
    writeQueue_.async([this, destination = CaptureCompression::m4aPathFor(path), sampleRate] {
        m4aForWriting_.start(d_.files, destination, sampleRate);
    });
    audioFileURL_ = path;
    configurationChangedDuringCapture_ = false;
    captureMaxNormalizedRms_ = 0;
    levelTally_ = {};
    publishedFrames_ = 0;
    captureSampleRate_ = sampleRate;
    silentSkip_ = 0;
    localEnergy_ = 0;
    {
        std::lock_guard guard(releaseTailLock_);
        quietWindowStartSec_.reset();
        releaseTail_.reset();
    }
    {
        std::lock_guard guard(lastBufferLock_);
        lastBufferWriteAt_.reset();
    }
    return path;
}

void AudioService::closeCaptureFile() {
    fileForWriting_.reset();
    m4aForWriting_.abandon();
}

void AudioService::enqueueBufferWrite(const AudioBuffer& buffer) {
    if (auto copy = copyPCMBuffer(buffer)) {
        writeQueue_.async([this, copy = std::move(*copy)] { writeBufferToFile(copy); });
        return;
    }
    qCWarning(lcAudio).noquote()
        << "[capture] could not copy a tap buffer — writing it synchronously";
    writeQueue_.sync([this, &buffer] { writeBufferToFile(buffer); });
}

void AudioService::writeBufferToFile(const AudioBuffer& buffer) {
    if (!fileForWriting_)
        return;
    if (auto written = appendToFiles(buffer.samples.data(), buffer.samples.size())) {
        std::lock_guard guard(lastBufferLock_);
        lastBufferWriteAt_ = d_.clock.monotonicNow();
    } else if (!didLogWriteFailureThisSession_) {
        didLogWriteFailureThisSession_ = true;
        qCWarning(lcAudio).noquote()
            << QStringLiteral("audio file write failed: %1").arg(written.error());
    }
}

Result<void, QString> AudioService::appendToFiles(const float* samples, std::size_t count) {
    const std::vector<std::int16_t> pcm = WavFileWriter::toPcm16(samples, count);
    auto written = fileForWriting_->append(pcm);
    if (written)
        m4aForWriting_.append(pcm);
    return written;
}

void AudioService::handleTapBuffer(const AudioBuffer& buffer) {
    publishedFrames_ += std::int64_t(buffer.samples.size());
    updateReleaseTail(buffer);
    for (auto* callback : {&onAudioBuffer_, &onAudioBufferStream_}) {
        std::function<void(const AudioBuffer&)> consumer;
        {
            std::lock_guard guard(audioBufferLock_);
            consumer = *callback;
        }
        if (consumer)
            consumer(buffer);
    }
    const float rms = bufferRMS(buffer).value_or(0.0f);
    const float level = std::isnan(rms) ? 0.0f : std::clamp(rms * 10.0f, 0.0f, 1.0f);
    captureMaxNormalizedRms_ = std::max(captureMaxNormalizedRms_, level);
    levelTally_.add(std::int64_t(buffer.samples.size()), level);
    localEnergy_ = std::max(level, localEnergy_ * kEnergyDecay);
    if (level < kQuietLevel && localEnergy_ < kQuietLevel && ++silentSkip_ < kQuietPublishEvery)
        return;
    silentSkip_ = 0;
    publishLevel(level);
}

void AudioService::publishLevel(float level) {
    if (d_.publishLevel)
        Async::post([publish = d_.publishLevel, level] { publish(level); });
}

void AudioService::updateReleaseTail(const AudioBuffer& buffer) {
    std::lock_guard guard(releaseTailLock_);
    if (!quietWindowStartSec_)
        return;
    releaseTail_.reset();
    const auto frames = std::int64_t(buffer.samples.size());
    if (!(buffer.sampleRate > 0) || frames == 0)
        return;
    const double startSec = double(buffer.hostTimeNs) / 1e9;
    const auto first = std::clamp<std::int64_t>(
        std::int64_t(std::ceil((*quietWindowStartSec_ - startSec) * buffer.sampleRate)), 0, frames);
    const std::int64_t count = frames - first;
    if (count < 1)
        return;
    double sum = 0;
    for (std::int64_t i = first; i < frames; ++i)
        sum += double(buffer.samples[i]) * double(buffer.samples[i]);
    releaseTail_ =
        ReleaseTail{double(count) / buffer.sampleRate, float(std::sqrt(sum / double(count)))};
}

void AudioService::markRelease() {
    std::lock_guard guard(releaseTailLock_);
    quietWindowStartSec_ = seconds(d_.clock.monotonicNow()) + inputLatencySec_;
    releaseTail_.reset();
}

void AudioService::setOnAudioBuffer(std::function<void(const AudioBuffer&)> callback) {
    std::lock_guard guard(audioBufferLock_);
    onAudioBuffer_ = std::move(callback);
}

void AudioService::setOnAudioBufferStream(std::function<void(const AudioBuffer&)> callback) {
    std::lock_guard guard(audioBufferLock_);
    onAudioBufferStream_ = std::move(callback);
}

std::optional<AudioService::ReleaseTail> AudioService::releaseTail() const {
    std::lock_guard guard(releaseTailLock_);
    return releaseTail_;
}

double AudioService::inputLatencySec() const {
    std::lock_guard guard(releaseTailLock_);
    return inputLatencySec_;
}
