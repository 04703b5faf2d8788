#pragma once

#include <QString>
#include <QStringList>

// How transcription prompts are read: their section headers, their words and their
// sentence ends. Shared by the prompt guards of capture, transcription and processing.

// The section headers of a transcription prompt, in the order they are looked for.
const QStringList& promptSectionHeaders();

// A text's lower-case words, split at every character that is not a letter, mark or digit.
QStringList promptWords(const QString& text);

// The position (a string index) just after the first full stop at or after `from` that ends
// the text or is followed by whitespace; the end of the text when there is none.
qsizetype nextSentenceEnd(const QString& text, qsizetype from);
