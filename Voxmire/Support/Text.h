#pragma once

#include <QString>
#include <QStringList>

// Text measured in user-perceived characters (extended grapheme clusters): an emoji
// with its modifiers or a letter with its combining marks counts as one character and
// is never cut apart.
namespace Text {

qsizetype graphemeCount(const QString& text);

// The text's characters, in order.
QStringList graphemes(const QString& text);

// The first Unicode scalar of a character (0 for an empty string, U+FFFD for a lone surrogate).
char32_t firstScalar(const QString& character);

// The first `count` characters (all of the text when it is shorter).
QString graphemePrefix(const QString& text, qsizetype count);

// The last `count` characters (all of the text when it is shorter).
QString graphemeSuffix(const QString& text, qsizetype count);

// The text itself when it has at most `maxCharacters` characters, else its first
// `maxCharacters` characters followed by "…".
QString elided(const QString& text, qsizetype maxCharacters);

// The longest run of whole characters from the start whose UTF-16 length stays within
// `budget` code units.
QString prefixWithinUtf16(const QString& text, qsizetype budget);

// The text without the C0 and C1 control characters (DEL included) that a field, a terminal
// or a virtual keyboard takes as commands: escape sequences, backspace, shift out and in,
// NUL. Tab and the line breaks (LF, VT, FF, CR, NEL) stay.
QString withoutControlCharacters(const QString& text);

}  // namespace Text
