#pragma once

#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

// Whole seconds of an audio file, read on a worker (the file may be long); none when it
// cannot be read. The desktop's duration reader of the transcription clients and the take
// completion.
QCoro::Task<std::optional<qint64>> readAudioDuration(QString path);
