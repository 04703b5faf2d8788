#pragma once

#include <QString>

// How a streamed take ended: its whole text, nothing usable (with the reason, for logs), or
// the text of the slices before an uncertain final slice, which a batch reading completes.
struct StreamingOutcome {
    enum class Kind { transcript, unavailable, partial };
    Kind kind = Kind::unavailable;
    QString text;  // the text, or the reason when unavailable

    static StreamingOutcome unavailable(QString reason) { return {Kind::unavailable, reason}; }
    bool operator==(const StreamingOutcome&) const = default;
};
