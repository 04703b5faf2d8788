#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "Transcription/StreamingOutcome.h"

// The pure decisions of a streamed take's slicing and finish. Safe on any thread.
namespace SliceDecisions {

// Whether a buffer that is not voice sits at the room's background level: at most 1.25 times
// the median of at least 20 earlier background levels.
bool roomLevelEstimate(bool voice, const std::vector<float>& levels, float rms);

// Whether the loudest buffer of the final slice stands out of the earlier background: at
// least twice its upper-quartile level.
bool standsOut(float rms, const std::vector<float>& levels);

// Whether the text holds a letter of a non-Latin script (Greek, Cyrillic, Hebrew, Arabic,
// Devanagari, Thai, kana, CJK, Hangul…).
bool containsNonLatinScript(const QString& text);

// The final screening of a streamed take's chosen text: unavailable when it is empty,
// reads the prompt back (as a whole, or a slice of two or more does), or switches to a
// non-Latin script for a Latin-script language; partial when the final slice was left to the
// batch, else the transcript.
StreamingOutcome isSlicePromptEcho(const QString& text, const std::optional<QString>& prompt,
                                   bool remainderUncertain, const QString& language,
                                   const QStringList& slices);

}  // namespace SliceDecisions
