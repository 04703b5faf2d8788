#include "Devices/CaptureCompression.h"

#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <memory>

#include "Devices/CaptureTuning.h"
#include "Devices/ExportGate.h"
#include "Platform/Audio/AudioFiles.h"
#include "Platform/Log.h"
#include "Platform/UserDefaults.h"

namespace {

// Finishes the m4a encoded while the take recorded; without one, or when it cannot be
// finished (other than by the deadline), exports the WAV as a whole.
Result<void, QString> finishOrExport(AudioFiles& files, std::shared_ptr<M4AEncoder> encoded,
                                     const QString& source, const QString& destination,
                                     const std::atomic<bool>& cancelled) {
    if (encoded) {
        auto finished = encoded->finish(cancelled);
        if (finished || cancelled)
            return finished;
        qCWarning(lcAudio).noquote()
            << QStringLiteral(
                   "[capture] the m4a encoded while recording could not be finished "
                   "(%1) — exporting the WAV")
                   .arg(finished.error());
        encoded.reset();
    }
    return files.exportM4A(source, destination, cancelled);
}

// The export task: runs on the worker pool and settles the gate from the main thread.
// A file that arrives after the deadline gave up is deleted. The task holds the only
// reference to the encoder: an unfinished encoder deletes its file when it goes, and that
// must happen before the export writes the same path, never after.
void startExport(AudioFiles& files, std::shared_ptr<ExportGate> gate,
                 std::shared_ptr<std::atomic<bool>> cancelled, std::shared_ptr<M4AEncoder> encoded,
                 QString source, QString destination) {
    QThreadPool::globalInstance()->start([&files, gate, cancelled, encoded = std::move(encoded),
                                          source, destination]() mutable {
        auto outcome = finishOrExport(files, std::move(encoded), source, destination, *cancelled);
        if (!outcome)
            qCWarning(lcAudio).noquote()
                << QStringLiteral("m4a export failed: %1").arg(outcome.error());
        std::optional<QString> file;
        if (outcome)
            file = destination;
        Async::post([gate, file] {
            if (!gate->settle(file) && file)
                QFile::remove(*file);
        });
    });
}

}  // namespace

CaptureCompression::CaptureCompression(AudioFiles& files, Clock& clock, UserDefaults& defaults)
    : files_(files), clock_(clock), defaults_(defaults) {}

Clock::Duration CaptureCompression::deadlineFor(std::int64_t audioLengthSec) {
    const double seconds =
        std::clamp(double(std::max<std::int64_t>(audioLengthSec, 0)) * 0.05, 1.0, 10.0);
    return Clock::Duration(std::llround(seconds * 1000));
}

QString CaptureCompression::m4aPathFor(const QString& wavPath) {
    const QFileInfo wav(wavPath);
    return wav.path() + QLatin1Char('/') + wav.completeBaseName() + QStringLiteral(".m4a");
}

QCoro::Task<QString> CaptureCompression::fileForUpload(QString wavPath, std::int64_t audioLengthSec,
                                                       std::int64_t wavSize,
                                                       std::unique_ptr<M4AEncoder> encoded) {
    const auto started = clock_.monotonicNow();
    const int threshold = CaptureTuning::skipCompressionThresholdSeconds(defaults_);
    if (audioLengthSec < threshold && wavSize <= kRawSizeCap) {
        qCInfo(lcAudio).noquote() << QStringLiteral(
                                         "[perf] m4a compression SKIPPED — audio %1s < threshold "
                                         "%2s, raw WAV %3B ≤ cap; uploading raw WAV (override is "
                                         "set; default is 0 = always compress)")
                                         .arg(audioLengthSec)
                                         .arg(threshold)
                                         .arg(wavSize);
        co_return wavPath;
    }
    if (wavSize > kRawSizeCap)
        qCInfo(lcAudio).noquote() << QStringLiteral(
                                         "[perf] m4a compression FORCED — raw WAV %1B > cap %2B "
                                         "(high sample rate / near-cap); compressing to avoid an "
                                         "audioTooLarge discard")
                                         .arg(wavSize)
                                         .arg(kRawSizeCap);
    const auto m4a =
        co_await compressToM4A(wavPath, m4aPathFor(wavPath), audioLengthSec, std::move(encoded));
    if (!m4a) {
        qCInfo(lcAudio).noquote() << "compression failed, using raw WAV";
        co_return wavPath;
    }
    QFile::remove(wavPath);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_.monotonicNow() - started);
    qCInfo(lcAudio).noquote() << QStringLiteral("[perf] m4a compression took %1ms for %2s audio")
                                     .arg(elapsed.count())
                                     .arg(audioLengthSec);
    co_return *m4a;
}

QCoro::Task<std::optional<QString>> CaptureCompression::compressToM4A(
    QString source, QString destination, std::int64_t audioLengthSec,
    std::unique_ptr<M4AEncoder> encoded) {
    auto gate = std::make_shared<ExportGate>();
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    const Clock::Duration deadline = deadlineFor(audioLengthSec);
    startExport(files_, gate, cancelled, std::move(encoded), source, destination);
    clock_.schedule(deadline, QCoreApplication::instance(),
                    [gate, cancelled, deadline, audioLengthSec] {
                        if (!gate->settle(std::nullopt))
                            return;
                        qCWarning(lcAudio).noquote()
                            << QStringLiteral(
                                   "[perf] m4a export exceeded %1s deadline for %2s audio — "
                                   "abandoned, falling back to raw WAV")
                                   .arg(QString::asprintf("%f", double(deadline.count()) / 1000))
                                   .arg(audioLengthSec);
                        *cancelled = true;
                    });
    co_return co_await gate->wait();
}
