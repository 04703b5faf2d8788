#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class SpellChecker;

// Decides whether the user's hand edit of a dictated stretch taught a new term: a word or
// two typed over one to three heard words that sound alike, or a heard word that gained
// capitals inside it ("iphone" → "iPhone"). Ordinary words, credentials, large rewrites
// and trivial edits teach nothing. Pure apart from the spell checker's answers.
namespace NameLearner {

// One step of a word diff of a (pasted words) against b (edited words).
struct Op {
    enum class Kind { equal, remove, insert };
    Kind kind = Kind::equal;
    int a = -1;  // equal, remove
    int b = -1;  // equal, insert

    static Op equal(int a, int b) { return {Kind::equal, a, b}; }
    static Op remove(int a) { return {Kind::remove, a, -1}; }
    static Op insert(int b) { return {Kind::insert, -1, b}; }
    bool operator==(const Op&) const = default;
};

struct Candidate {
    QString term;   // as typed, words joined by single spaces
    QString heard;  // the pasted words it replaced, joined by single spaces

    bool operator==(const Candidate&) const = default;
};

constexpr int fewestPastedWords = 2;
constexpr int mostWords = 400;
constexpr int shortestTerm = 3;
constexpr int longestTerm = 32;
constexpr int mostHeardWords = 3;
constexpr int mostTypedWords = 2;
constexpr int mostChanges = 3;

// The replacement hunks, then the capitalisation fixes, that qualify; terms in `excluding`
// (any case) are never offered.
QList<Candidate> candidates(const QString& pasted, const QString& edited,
                            const QStringList& excluding, SpellChecker& spellChecker);

// A longest-common-subsequence diff of exactly equal words; on a tie the removal comes
// first.
QList<Op> diff(const QStringList& a, const QStringList& b);

// 3 to 32 characters once trimmed, not excluded (`excluded` holds lower-cased terms), every
// space-separated piece of two or more characters with a letter, one piece unknown to the
// spell checker, and nothing like a credential.
bool isLearnable(const QString& term, const QSet<QString>& excluded, SpellChecker& spellChecker);

// The typed words could be what was heard, spelled right: the same letters, the same
// consonant skeleton, a small edit distance or the same first letter at a similar length;
// never a heard word cut short.
bool isPlausibleCorrection(const QString& heard, const QString& typed);

// The same word with capitals added after its first character.
bool isCapitalisationFix(const QString& heard, const QString& typed);

}  // namespace NameLearner
