#pragma once

#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

// How a take's realtime stream ended: its whole transcript, nothing usable, or the text of
// the slices it did transcribe (to be completed by a batch reading).
struct StreamOutcome {
    enum class Kind { transcript, unavailable, partial };
    Kind kind = Kind::unavailable;
    QString text;
};

// What the completion asks of a take's realtime stream, on the stream's own executor.
class TakeStream {
public:
    virtual ~TakeStream() = default;
    // True while the stream waits only for its reading of the whole take, so that a batch
    // reading beside it would be wasted.
    virtual QCoro::Task<bool> awaitsOnlyTheWholeTake() = 0;
    // After the take finished: the stitched text of the streamed slices when the take's
    // final text came from the reading of the whole take instead; none otherwise.
    virtual QCoro::Task<std::optional<QString>> slicedTextBehindTheWholeTake() = 0;
};
