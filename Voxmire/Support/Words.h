#pragma once

#include <QString>
#include <QStringList>

// The words of a transcript: comparisons of two readings of the same speech, word by word,
// in order, and a plain count of its words.

// Letters, combining marks and numbers (digits included) of any script.
bool isLetterMarkOrNumber(char32_t c);

// The typewriter apostrophe and the right single quotation mark typed in its place.
bool isApostrophe(char32_t c);

// The lower-case words of a text: runs of letters, marks, digits and apostrophes, with
// the apostrophes removed ("Don't" → "dont"); pieces left empty are dropped.
QStringList comparableWords(const QString& text);

// The number of words in the longest common subsequence of two word lists (equal
// strings match); 0 when either is empty. Keeps two rows of counts only.
qsizetype longestCommonSubsequence(const QStringList& first, const QStringList& second);

// How much of `text` survives, in order, in `reference` (0...1): 1 when `text` has no
// words, 0 when only `reference` has none.
double wordCoverage(const QString& text, const QString& reference);

// How far two texts agree (0...1): the common subsequence over the longer word list;
// 1 for two texts without words, 0 when only one has none.
double wordAgreement(const QString& first, const QString& second);

// Two readings of the same speech agree when their agreement is at least 0.8.
bool wordsAgree(const QString& first, const QString& second);

// The number of runs of non-white-space characters.
qsizetype whitespaceWordCount(const QString& text);
