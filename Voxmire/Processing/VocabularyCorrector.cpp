#include "Processing/VocabularyCorrector.h"

#include <QHash>
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "Platform/Speech/SpellChecker.h"
#include "Support/Text.h"
#include "Support/Words.h"

namespace VocabularyCorrector {

namespace {

struct Replacement {
    int start;
    int end;
    QString text;
};

// A word character of a dictionary term or a transcript: one whose first scalar is a letter,
// a number or an apostrophe (a combining mark rides on the letter before it).
bool startsWithLetterNumberOrApostrophe(const QString& grapheme) {
    const char32_t c = Text::firstScalar(grapheme);
    return QChar::isLetterOrNumber(c) || isApostrophe(c);
}

bool consistsOfWordCharacters(const QString& term) {
    const QStringList pieces = Text::graphemes(term);
    return std::all_of(pieces.begin(), pieces.end(), startsWithLetterNumberOrApostrophe);
}

QStringList splitAtSpaces(const QString& term) {
    return term.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// A word with the forms the comparisons need, worked out once per call.
struct PreparedWord {
    QString original;
    QString lowered;
    QStringList characters;  // of `lowered`
    QString skeleton;
};

int editDistance(const QStringList& first, const QStringList& second) {
    std::vector<int> previous(size_t(second.size()) + 1);
    std::vector<int> row(previous.size());
    for (size_t j = 0; j < previous.size(); ++j)
        previous[j] = int(j);
    for (qsizetype i = 0; i < first.size(); ++i) {
        row[0] = int(i) + 1;
        for (qsizetype j = 0; j < second.size(); ++j) {
            const int substitution = previous[size_t(j)] + (first[i] == second[j] ? 0 : 1);
            row[size_t(j) + 1] =
                std::min({substitution, previous[size_t(j) + 1] + 1, row[size_t(j)] + 1});
        }
        std::swap(previous, row);
    }
    return previous.back();
}

QString skeletonOf(const QStringList& loweredCharacters) {
    static const QString dropped = QStringLiteral("aeiouyh");
    QString skeleton;
    QString last;
    for (const QString& character : loweredCharacters) {
        if (!QChar::isLetter(Text::firstScalar(character)))
            continue;
        if (skeleton.isEmpty()) {
            skeleton = last = character;
            continue;
        }
        if ((character.size() == 1 && dropped.contains(character)) || character == last)
            continue;
        skeleton += character;
        last = character;
    }
    return skeleton;
}

PreparedWord prepare(const QString& word) {
    PreparedWord prepared{word, word.toLower(), {}, {}};
    prepared.characters = Text::graphemes(prepared.lowered);
    prepared.skeleton = skeletonOf(prepared.characters);
    return prepared;
}

std::vector<PreparedWord> prepareAll(const QStringList& words) {
    std::vector<PreparedWord> prepared;
    prepared.reserve(size_t(words.size()));
    std::transform(words.begin(), words.end(), std::back_inserter(prepared), prepare);
    return prepared;
}

bool sameSkeleton(const QString& a, const QString& b) {
    return a.size() >= 3 && a == b;
}

int allowedEdits(qsizetype termLength) {
    return termLength >= 8 ? 2 : 1;
}

// The edit distance is at least the difference in length: only words within reach need it.
bool lengthWithinReach(const PreparedWord& heard, const PreparedWord& term) {
    const qsizetype length = term.characters.size();
    return std::abs(heard.characters.size() - length) <= allowedEdits(length);
}

bool isClose(const PreparedWord& heard, const PreparedWord& term) {
    if (heard.characters.isEmpty() || term.characters.isEmpty() ||
        heard.characters.first() != term.characters.first())
        return false;
    if (lengthWithinReach(heard, term)) {
        const int distance = editDistance(heard.characters, term.characters);
        const qsizetype length = term.characters.size();
        if (distance >= 1 && distance <= allowedEdits(length) && double(distance) / length <= 0.34)
            return true;
    }
    return sameSkeleton(heard.skeleton, term.skeleton);
}

// A quick test that a window starting with `heard` may match a phrase whose first word is
// `first` (equal or close words also share the first character, which the index holds).
bool mayStartWindow(const PreparedWord& heard, const PreparedWord& first) {
    return lengthWithinReach(heard, first) || sameSkeleton(heard.skeleton, first.skeleton);
}

// The window match of a phrase over prepared words (`window` points at its first word).
bool windowMatches(const PreparedWord* window, const std::vector<PreparedWord>& phrase) {
    bool anchored = false;
    bool changes = false;
    for (size_t k = 0; k < phrase.size(); ++k) {
        const PreparedWord& heard = window[k];
        const PreparedWord& term = phrase[k];
        if (heard.lowered == term.lowered) {
            anchored = true;
            changes = changes || heard.original != term.original;
        } else if (isClose(heard, term)) {
            changes = true;
        } else {
            return false;
        }
    }
    return anchored && changes;
}

struct PreparedPhrase {
    QString canonical;
    std::vector<PreparedWord> words;
    PreparedWord joined;  // the words run together
};

// The multi-word terms in matching order (most words first, then dictionary order), indexed
// by what a match needs: a window matches only from a word that starts with the same
// character as the phrase's first word (equal or close words share it), and a word run
// together only with the phrase's skeleton (equal words share it).
class PhraseIndex {
public:
    PhraseIndex(const PhraseIndex&) = delete;
    PhraseIndex& operator=(const PhraseIndex&) = delete;

    explicit PhraseIndex(const QStringList& terms) {
        for (const QString& term : terms) {
            const QStringList words = splitAtSpaces(term);
            if (words.size() >= 2)
                phrases_.push_back({term, prepareAll(words), prepare(words.join(QString()))});
        }
        std::stable_sort(phrases_.begin(), phrases_.end(),
                         [](const PreparedPhrase& a, const PreparedPhrase& b) {
                             return a.words.size() > b.words.size();
                         });
        for (const PreparedPhrase& phrase : phrases_) {
            byFirstCharacter_[phrase.words.front().characters.first()].push_back(&phrase);
            bySkeleton_[phrase.joined.skeleton].push_back(&phrase);
        }
    }

    bool isEmpty() const { return phrases_.empty(); }

    // The phrases, in matching order, that a window starting with `word` may match.
    const std::vector<const PreparedPhrase*>& startingLike(const PreparedWord& word) const {
        return lookUp(byFirstCharacter_, word.characters.first());
    }

    // The phrases, in matching order, that `word` may be the run-together form of.
    const std::vector<const PreparedPhrase*>& runTogetherLike(const PreparedWord& word) const {
        return lookUp(bySkeleton_, word.skeleton);
    }

private:
    using Buckets = QHash<QString, std::vector<const PreparedPhrase*>>;

    static const std::vector<const PreparedPhrase*>& lookUp(const Buckets& buckets,
                                                            const QString& key) {
        static const std::vector<const PreparedPhrase*> none;
        const auto bucket = buckets.constFind(key);
        return bucket == buckets.constEnd() ? none : *bucket;
    }

    std::vector<PreparedPhrase> phrases_;
    Buckets byFirstCharacter_;
    Buckets bySkeleton_;
};

QStringList unrecognisedWords(const QStringList& terms, SpellChecker& spellChecker) {
    QStringList words;
    for (const QString& term : terms) {
        if (term.contains(QLatin1Char(' ')) || !consistsOfWordCharacters(term))
            continue;
        if (spellChecker.findsMisspelling(term.toLower()))
            words << term;
    }
    return words;
}

std::optional<QString> unrecognisedMatch(const QStringList& words, const QString& lowered) {
    for (const QString& word : words) {
        if (word.toLower() == lowered)
            return word;
    }
    return std::nullopt;
}

// The phrase spoken as one word: run together exactly or with the same skeleton, and
// containing at least one of the phrase's words.
bool isRunTogether(const PreparedWord& heard, const PreparedPhrase& phrase) {
    if (heard.characters.size() < 6)
        return false;
    if (heard.lowered != phrase.joined.lowered &&
        !sameSkeleton(heard.skeleton, phrase.joined.skeleton))
        return false;
    return std::any_of(phrase.words.begin(), phrase.words.end(), [&](const PreparedWord& word) {
        return heard.lowered.contains(word.lowered);
    });
}

}  // namespace

std::vector<WordRange> wordRanges(const QString& text) {
    std::vector<WordRange> ranges;
    int position = 0;
    std::optional<WordRange> current;
    for (const QString& grapheme : Text::graphemes(text)) {
        if (startsWithLetterNumberOrApostrophe(grapheme)) {
            if (!current)
                current = WordRange{position, 0, QString()};
            current->length += int(grapheme.size());
            current->word += grapheme;
        } else if (current) {
            ranges.push_back(*std::exchange(current, std::nullopt));
        }
        position += int(grapheme.size());
    }
    if (current)
        ranges.push_back(*current);
    return ranges;
}

bool phraseMatches(const QStringList& window, const QStringList& phraseWords) {
    if (window.isEmpty() || window.size() != phraseWords.size())
        return false;
    return windowMatches(prepareAll(window).data(), prepareAll(phraseWords));
}

int levenshteinDistance(const QString& a, const QString& b) {
    return editDistance(Text::graphemes(a), Text::graphemes(b));
}

QString consonantSkeleton(const QString& text) {
    return skeletonOf(Text::graphemes(text.toLower()));
}

QString correctWithVocabulary(const QString& text, const QStringList& terms, bool enabled,
                              SpellChecker& spellChecker) {
    if (!enabled || text.isEmpty() || terms.isEmpty())
        return text;
    const PhraseIndex phrases(terms);
    const QStringList singles = unrecognisedWords(terms, spellChecker);
    if (phrases.isEmpty() && singles.isEmpty())
        return text;
    const std::vector<WordRange> words = wordRanges(text);
    if (words.empty())
        return text;
    std::vector<PreparedWord> heard;
    heard.reserve(words.size());
    for (const WordRange& word : words)
        heard.push_back(prepare(word.word));

    std::vector<Replacement> replacements;
    size_t i = 0;
    const auto tryPhraseWindow = [&] {
        for (const PreparedPhrase* phrase : phrases.startingLike(heard[i])) {
            const size_t n = phrase->words.size();
            if (i + n <= words.size() && mayStartWindow(heard[i], phrase->words.front()) &&
                windowMatches(&heard[i], phrase->words)) {
                replacements.push_back({words[i].start, words[i + n - 1].end(), phrase->canonical});
                i += n;
                return true;
            }
        }
        return false;
    };
    const auto tryRunTogether = [&] {
        for (const PreparedPhrase* phrase : phrases.runTogetherLike(heard[i])) {
            if (isRunTogether(heard[i], *phrase)) {
                replacements.push_back({words[i].start, words[i].end(), phrase->canonical});
                i += 1;
                return true;
            }
        }
        return false;
    };
    const auto tryJoinedPair = [&] {
        if (i + 1 >= words.size() ||
            text.mid(words[i].end(), words[i + 1].start - words[i].end()) != QStringLiteral(" "))
            return false;
        const auto term = unrecognisedMatch(singles, heard[i].lowered + heard[i + 1].lowered);
        if (!term)
            return false;
        replacements.push_back({words[i].start, words[i + 1].end(), *term});
        i += 2;
        return true;
    };
    while (i < words.size()) {
        if (tryPhraseWindow() || tryRunTogether() || tryJoinedPair())
            continue;
        const auto term = unrecognisedMatch(singles, heard[i].lowered);
        if (term && *term != words[i].word)
            replacements.push_back({words[i].start, words[i].end(), *term});
        i += 1;
    }
    if (replacements.empty())
        return text;
    QString corrected = text;
    for (auto it = replacements.rbegin(); it != replacements.rend(); ++it)
        corrected.replace(it->start, it->end - it->start, it->text);
    return corrected;
}

}  // namespace VocabularyCorrector
