#pragma once

#include <QString>
#include <QStringList>
#include <vector>

class SpellChecker;

// Repairs a finished transcript against the personal dictionary with a few conservative,
// local rules. It only replaces words that were heard in some recognisable form by a
// dictionary term; it never adds a term that was not spoken.
namespace VocabularyCorrector {

// A multi-word term prepared for matching.
struct Phrase {
    QString canonical;  // the term as stored; it replaces a match
    QStringList words;  // the term cut at spaces, two or more
};

// A word of a text: a maximal run of letters, numbers and apostrophes, with its place
// (UTF-16 offsets).
struct WordRange {
    int start = 0;
    int length = 0;
    QString word;
    int end() const { return start + length; }
};

// The corrected text, or the text unchanged when nothing applies or `enabled` is false.
// Single-word terms the spell checker knows never take part in the joining and case
// repairs.
QString correctWithVocabulary(const QString& text, const QStringList& terms, bool enabled,
                              SpellChecker& spellChecker);

std::vector<WordRange> wordRanges(const QString& text);

// True when a window of transcript words is the phrase heard slightly wrong: every word
// equal (ignoring case) or close, at least one equal, and at least one needing a change.
bool phraseMatches(const QStringList& window, const QStringList& phraseWords);

// Edit distance over user-perceived characters (no transposition).
int levenshteinDistance(const QString& a, const QString& b);

// The letters of the lower-cased string, keeping the first and dropping later vowels,
// y, h and letters that repeat the last one kept ("better" → "btr").
QString consonantSkeleton(const QString& text);

}  // namespace VocabularyCorrector
