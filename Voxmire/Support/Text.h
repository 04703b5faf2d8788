#pragma once

#include <QString>

// Text measured in user-perceived characters (extended grapheme clusters): an emoji
// with its modifiers or a letter with its combining marks counts as one character and
// is never cut apart.
namespace Text {

qsizetype graphemeCount(const QString& text);

// The first `count` characters (all of the text when it is shorter).
QString graphemePrefix(const QString& text, qsizetype count);

// The text itself when it has at most `maxCharacters` characters, else its first
// `maxCharacters` characters followed by "…".
QString elided(const QString& text, qsizetype maxCharacters);

// The longest run of whole characters from the start whose UTF-16 length stays within
// `budget` code units.
QString prefixWithinUtf16(const QString& text, qsizetype budget);

}  // namespace Text
