#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// Joining the transcripts of a streamed take's slices into one text. The realtime service
// reads every slice as a whole utterance, capitalised and closed by a full stop even where
// the speaker only paused mid-sentence; these functions repair such seams. Pure; safe on any
// thread.
namespace SliceStitching {

// The slice texts joined with single spaces, each seam repaired where the text shows the
// sentence goes on, or where `continuingSeams` (indices into `slices`) says the judge heard
// it go on. Proper nouns (`promptWords`, words capitalised inside a slice) keep capitals.
QString stitchSlices(const QStringList& slices, const QSet<QString>& promptWords,
                     const QSet<int>& continuingSeams);

// The lower-cased words of two or more characters of a text that are not function words.
QSet<QString> contentWords(const std::optional<QString>& text);
QSet<QString> midSliceCapitalisedWords(const QStringList& slices);

// The text's final ".", "?" or "!" may go at a seam: not after one letter, an abbreviation
// or a dotted word.
bool endsWithRemovableStop(const QString& text);
// The text opens with "to", "as", "of" or "with", outside set phrases such as "of course".
bool opensWithLinkingWord(const QString& text);
bool lacksSentenceEnd(const QString& text);
bool opensLowercase(const QString& text, const QSet<QString>& knownWords);
QString lowercasingFirstWord(const QString& text, const QSet<QString>& knownWords);
bool readsAsQuestion(const QStringList& words);
// Puts back the question mark of a question that spans a joined seam.
QStringList restoreQuestionMarks(const QStringList& pieces, const QList<bool>& joined);
// The last `count` characters of the text (all of it when shorter).
QString lastCharacters(qsizetype count, const QString& text);

}  // namespace SliceStitching
