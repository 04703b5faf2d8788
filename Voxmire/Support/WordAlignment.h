#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "Support/PromptText.h"

// Pure comparisons of two readings of the same speech, word by word: the streaming
// client judges its whole-take reading against the slice readings and restores prompt
// vocabulary with them; the transcript processing carries line breaks across with the
// alignment. Safe on any thread.

// For each word of `first`, the index of the word of `second` it is matched to in a
// longest common subsequence, or none. Matched indices strictly increase.
using WordAlignment = std::vector<std::optional<int>>;
WordAlignment alignWords(const QStringList& first, const QStringList& second);

// What to do with the whole-take reading of a streamed take.
struct WholeTakeVerdict {
    enum class Kind { declined, rereadSlices, use };
    Kind kind = Kind::use;
    QString reason;     // declined: why
    QList<int> slices;  // rereadSlices: positions in the slice list, ascending
    QString note;       // rereadSlices: "N sliced word(s) absent from it"

    bool operator==(const WholeTakeVerdict&) const = default;
};
WholeTakeVerdict compareSlicesWithWhole(const QString& whole, const QStringList& slices);

// The dictionary words (four characters or more) of the prompt's "Terms that may
// appear:" sentence, lower-cased.
QSet<QString> promptTermSet(const std::optional<QString>& prompt);

// Puts prompt vocabulary that the reference readings heard back into the text where the
// text has other words in its place. With terms, the result's whitespace is single spaces.
QString restorePromptTerms(const QString& text, const QStringList& reference,
                           const QSet<QString>& terms);

// The pieces of a text between white space (any Unicode white space), empty ones dropped.
QStringList whitespaceTokens(const QString& text);
