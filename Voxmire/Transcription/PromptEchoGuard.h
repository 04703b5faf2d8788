#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Catching a transcription model that answers with its prompt (or pieces of it) instead of,
// or among, the spoken words. Pure functions; safe on any thread.

// The section headers of a transcription prompt, in the order they are looked for.
const QStringList& promptSectionHeaders();

// A text's lower-case words, split at every character that is not a letter, mark or digit.
QStringList promptWords(const QString& text);

// Whether the response is only a read-back of the prompt: at least four in five of its
// content words come from the prompt and it repeats at least half of the prompt's
// distinct content words.
bool isPromptEcho(const QString& response, const QString& prompt);

// The position (a string index) just after the first full stop at or after `from` that ends
// the text or is followed by whitespace; the end of the text when there is none.
qsizetype nextSentenceEnd(const QString& text, qsizetype from);

struct EchoStripResult {
    QString transcript;
    std::optional<QString> removed;  // the cut sections, joined with spaces
};

// Cuts echoed prompt sections out of a transcript.
EchoStripResult stripPromptEchoSections(const QString& transcript,
                                        const std::optional<QString>& prompt);
