#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

// True when a near-silent take's transcript (1 to 4 words, measured peak below 0.2) only
// reads back the transcription prompt: one of its section headers, or nothing but words of
// the user's vocabulary terms. Such a transcript is dropped rather than typed.
bool looksLikePromptReadback(const QString& text, const QStringList& terms,
                             std::int64_t levelWindows, float peak);
