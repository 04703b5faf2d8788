#include "VocabularyCorrector.h"

#include <algorithm>
#include <optional>

#include "Platform/SpellChecker.h"
#include "Processing/Graphemes.h"

namespace VocabularyCorrector {

namespace {

struct Replacement {
    int start;
    int end;
    QString text;
};

bool isWordCharacter(const QString& grapheme) {
    const char32_t c = Graphemes::firstScalar(grapheme);
    return QChar::isLetterOrNumber(c) || c == U'\'' || c == U'\u2019';
}

bool consistsOfWordCharacters(const QString& term) {
    const QStringList pieces = Graphemes::split(term);
    return std::all_of(pieces.begin(), pieces.end(), isWordCharacter);
}

QStringList splitAtSpaces(const QString& term) {
    return term.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

bool isClose(const QString& heard, const QString& term) {
    const QStringList heardChars = Graphemes::split(heard);
    const QStringList termChars = Graphemes::split(term);
    if (heardChars.isEmpty() || termChars.isEmpty() || heardChars.first() != termChars.first())
        return false;
    const int distance = levenshteinDistance(heard, term);
    const int length = int(termChars.size());
    const int allowed = length >= 8 ? 2 : 1;
    if (distance >= 1 && distance <= allowed && double(distance) / length <= 0.34)
        return true;
    const QString skeleton = consonantSkeleton(heard);
    return skeleton.size() >= 3 && skeleton == consonantSkeleton(term);
}

std::vector<Phrase> phrasesOf(const QStringList& terms) {
    std::vector<Phrase> phrases;
    for (const QString& term : terms) {
        QStringList words = splitAtSpaces(term);
        if (words.size() >= 2)
            phrases.push_back({term, std::move(words)});
    }
    std::stable_sort(phrases.begin(), phrases.end(), [](const Phrase& a, const Phrase& b) {
        return a.words.size() > b.words.size();
    });
    return phrases;
}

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
bool isRunTogether(const QString& heard, const Phrase& phrase) {
    const QString h = heard.toLower();
    if (Graphemes::split(h).size() < 6)
        return false;
    const QString joined = phrase.words.join(QString()).toLower();
    const QString skeleton = consonantSkeleton(h);
    if (h != joined && !(skeleton.size() >= 3 && skeleton == consonantSkeleton(joined)))
        return false;
    return std::any_of(phrase.words.begin(), phrase.words.end(),
                       [&](const QString& word) { return h.contains(word.toLower()); });
}

}  // namespace

std::vector<WordRange> wordRanges(const QString& text) {
    std::vector<WordRange> ranges;
    int position = 0;
    std::optional<WordRange> current;
    for (const QString& grapheme : Graphemes::split(text)) {
        if (isWordCharacter(grapheme)) {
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
    bool anchored = false;
    bool changes = false;
    for (qsizetype k = 0; k < window.size(); ++k) {
        const QString heard = window[k].toLower();
        const QString term = phraseWords[k].toLower();
        if (heard == term) {
            anchored = true;
            changes = changes || window[k] != phraseWords[k];
        } else if (isClose(heard, term)) {
            changes = true;
        } else {
            return false;
        }
    }
    return anchored && changes;
}

int levenshteinDistance(const QString& a, const QString& b) {
    const QStringList first = Graphemes::split(a);
    const QStringList second = Graphemes::split(b);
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

QString consonantSkeleton(const QString& text) {
    static const QString dropped = QStringLiteral("aeiouyh");
    QString skeleton;
    QString last;
    for (const QString& grapheme : Graphemes::split(text.toLower())) {
        if (!QChar::isLetter(Graphemes::firstScalar(grapheme)))
            continue;
        if (skeleton.isEmpty()) {
            skeleton = last = grapheme;
            continue;
        }
        if ((grapheme.size() == 1 && dropped.contains(grapheme)) || grapheme == last)
            continue;
        skeleton += grapheme;
        last = grapheme;
    }
    return skeleton;
}

QString correctWithVocabulary(const QString& text, const QStringList& terms, bool enabled,
                              SpellChecker& spellChecker) {
    if (!enabled || text.isEmpty() || terms.isEmpty())
        return text;
    const std::vector<Phrase> phrases = phrasesOf(terms);
    const QStringList singles = unrecognisedWords(terms, spellChecker);
    if (phrases.empty() && singles.isEmpty())
        return text;
    const std::vector<WordRange> words = wordRanges(text);
    if (words.empty())
        return text;

    std::vector<Replacement> replacements;
    size_t i = 0;
    const auto windowAt = [&](size_t from, size_t count) {
        QStringList window;
        for (size_t k = from; k < from + count; ++k)
            window << words[k].word;
        return window;
    };
    const auto tryPhraseWindow = [&] {
        for (const Phrase& phrase : phrases) {
            const size_t n = size_t(phrase.words.size());
            if (i + n <= words.size() && phraseMatches(windowAt(i, n), phrase.words)) {
                replacements.push_back({words[i].start, words[i + n - 1].end(), phrase.canonical});
                i += n;
                return true;
            }
        }
        return false;
    };
    const auto tryRunTogether = [&] {
        for (const Phrase& phrase : phrases) {
            if (isRunTogether(words[i].word, phrase)) {
                replacements.push_back({words[i].start, words[i].end(), phrase.canonical});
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
        const auto term = unrecognisedMatch(singles, (words[i].word + words[i + 1].word).toLower());
        if (!term)
            return false;
        replacements.push_back({words[i].start, words[i + 1].end(), *term});
        i += 2;
        return true;
    };
    while (i < words.size()) {
        if (tryPhraseWindow() || tryRunTogether() || tryJoinedPair())
            continue;
        const auto term = unrecognisedMatch(singles, words[i].word.toLower());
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
