#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include <qcoro/qcorotask.h>

#include "Support/Clock.h"

class AudioFiles;
class UserDefaults;

// The last step of a stopped take: turns the WAV into an m4a for upload, within a
// deadline that grows with the take's length, or leaves the WAV as it is. It never fails
// the take: whatever goes wrong, the WAV is used.
class CaptureCompression {
public:
    // Raw WAVs above this size are always compressed (the upload refuses large files).
    static constexpr std::int64_t kRawSizeCap = 2'359'296;

    CaptureCompression(AudioFiles& files, Clock& clock, UserDefaults& defaults);

    // The file to upload: the m4a beside the WAV when the conversion succeeded in time
    // (the WAV is then deleted), otherwise the WAV. A size of -1 means unknown.
    QCoro::Task<QString> fileForUpload(QString wavPath, std::int64_t audioLengthSec,
                                       std::int64_t wavSize);

    // The export's deadline: 0.05 s per second of audio, within 1...10 s.
    static Clock::Duration deadlineFor(std::int64_t audioLengthSec);

    // The destination when the export succeeded within the deadline, else none.
    QCoro::Task<std::optional<QString>> compressToM4A(QString source, QString destination,
                                                      std::int64_t audioLengthSec);

private:
    AudioFiles& files_;
    Clock& clock_;
    UserDefaults& defaults_;
};
