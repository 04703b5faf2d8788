#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// What the paragraph planner reads of a take's streaming transcription client, on the
// client's own executor.
class StreamingTextSource {
public:
    virtual ~StreamingTextSource() = default;

    // The transcripts of the committed slices in slice order, up to the first slice without
    // one, joined at the seams as the client stitches its outcome.
    virtual QCoro::Task<QString> stitchedText() = 0;
    // True once the client was torn down or the take gave the stream up.
    virtual QCoro::Task<bool> isAbandoned() = 0;
};
