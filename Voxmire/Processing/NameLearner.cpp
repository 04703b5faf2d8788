#include "Processing/NameLearner.h"

#include <vector>

#include "Platform/Speech/SpellChecker.h"
#include "Processing/VocabularyCorrector.h"
#include "Support/Text.h"
#include "Transcription/DictationContext.h"

namespace NameLearner {

namespace {

QStringList wordsOf(const QString& text) {
    QStringList words;
    for (const VocabularyCorrector::WordRange& range : VocabularyCorrector::wordRanges(text))
        words.append(range.word);
    return words;
}

QStringList lowered(const QStringList& words) {
    QStringList result;
    result.reserve(words.size());
    for (const QString& word : words)
        result.append(word.toLower());
    return result;
}

bool isHorizontalSpace(QChar c) {
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimmedHorizontally(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isHorizontalSpace(text[start]))
        ++start;
    while (end > start && isHorizontalSpace(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

QString lettersAndNumbers(const QString& text) {
    QString kept;
    for (const char32_t c : text.toLower().toUcs4())
        if (QChar::isLetterOrNumber(c))
            kept += QString::fromUcs4(&c, 1);
    return kept;
}

bool hasLetter(const QString& text) {
    for (const char32_t c : text.toUcs4())
        if (QChar::isLetter(c))
            return true;
    return false;
}

// A character that carries the uppercase property; for a cluster of several code points,
// one that is cased and changes when lower-cased but not when upper-cased.
bool isUppercase(const QString& character) {
    const QList<uint> scalars = character.toUcs4();
    if (scalars.size() == 1)
        return QChar::isUpper(char32_t(scalars.first()));
    return character.toUpper() == character && character.toLower() != character;
}

bool hasUppercaseAfterFirst(const QString& word) {
    const QStringList characters = Text::graphemes(word);
    for (qsizetype i = 1; i < characters.size(); ++i)
        if (isUppercase(characters[i]))
            return true;
    return false;
}

// A run of removals and insertions between two equal words.
struct Hunk {
    QStringList heard;
    QStringList typed;
};

struct Walk {
    int unchanged = 0;
    int changes = 0;
    QList<Hunk> replacements;
    QList<QPair<QString, QString>> caseChanges;
};

Walk walk(const QList<Op>& ops, const QStringList& pasted, const QStringList& edited) {
    Walk result;
    Hunk open;
    bool inHunk = false;
    auto close = [&] {
        if (!inHunk)
            return;
        ++result.changes;
        if (!open.heard.isEmpty() && !open.typed.isEmpty())
            result.replacements.append(open);
        open = {};
        inHunk = false;
    };
    for (const Op& op : ops) {
        switch (op.kind) {
            case Op::Kind::equal:
                close();
                ++result.unchanged;
                if (pasted[op.a] != edited[op.b])
                    result.caseChanges.append({pasted[op.a], edited[op.b]});
                break;
            case Op::Kind::remove:
                inHunk = true;
                open.heard.append(pasted[op.a]);
                break;
            case Op::Kind::insert:
                inHunk = true;
                open.typed.append(edited[op.b]);
                break;
        }
    }
    close();
    return result;
}

}  // namespace

QList<Op> diff(const QStringList& a, const QStringList& b) {
    QList<Op> ops;
    const int n = int(a.size());
    const int m = int(b.size());
    std::vector<std::vector<int>> lengths(size_t(n) + 1, std::vector<int>(size_t(m) + 1, 0));
    for (int i = n - 1; i >= 0; --i)
        for (int j = m - 1; j >= 0; --j)
            lengths[i][j] = a[i] == b[j] ? lengths[i + 1][j + 1] + 1
                                         : std::max(lengths[i + 1][j], lengths[i][j + 1]);
    int i = 0;
    int j = 0;
    while (i < n && j < m) {
        if (a[i] == b[j]) {
            ops.append(Op::equal(i++, j++));
        } else if (lengths[i + 1][j] < lengths[i][j + 1]) {
            ops.append(Op::insert(j++));
        } else {
            ops.append(Op::remove(i++));
        }
    }
    while (i < n)
        ops.append(Op::remove(i++));
    while (j < m)
        ops.append(Op::insert(j++));
    return ops;
}

QList<Candidate> candidates(const QString& pasted, const QString& edited,
                            const QStringList& excluding, SpellChecker& spellChecker) {
    const QStringList p = wordsOf(pasted);
    const QStringList e = wordsOf(edited);
    if (p.size() < fewestPastedWords || p.size() > mostWords || e.size() > mostWords)
        return {};
    QSet<QString> excluded;
    for (const QString& term : excluding)
        excluded.insert(term.toLower());
    const Walk walked = walk(diff(lowered(p), lowered(e)), p, e);
    const qsizetype changes = walked.changes + walked.caseChanges.size();
    if (changes == 0 || changes > mostChanges)
        return {};
    if (walked.unchanged < 0.5 * double(p.size()))
        return {};
    QList<Candidate> found;
    for (const Hunk& hunk : walked.replacements) {
        if (hunk.heard.size() > mostHeardWords || hunk.typed.size() > mostTypedWords)
            continue;
        const QString typed = hunk.typed.join(QLatin1Char(' '));
        const QString heard = hunk.heard.join(QLatin1Char(' '));
        if (isLearnable(typed, excluded, spellChecker) && isPlausibleCorrection(heard, typed))
            found.append({typed, heard});
    }
    for (const auto& [heard, typed] : walked.caseChanges)
        if (isCapitalisationFix(heard, typed) && isLearnable(typed, excluded, spellChecker))
            found.append({typed, heard});
    return found;
}

bool isLearnable(const QString& term, const QSet<QString>& excluded, SpellChecker& spellChecker) {
    const QString trimmed = trimmedHorizontally(term);
    const qsizetype length = Text::graphemeCount(trimmed);
    if (length < shortestTerm || length > longestTerm)
        return false;
    if (excluded.contains(trimmed.toLower()))
        return false;
    const QStringList pieces = trimmed.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& piece : pieces)
        if (Text::graphemeCount(piece) < 2 || !hasLetter(piece))
            return false;
    bool unknown = false;
    for (const QString& piece : pieces) {
        if (spellChecker.findsMisspelling(piece.toLower())) {
            unknown = true;
            break;
        }
    }
    return unknown && !DictationContext::looksLikeSecret(trimmed);
}

bool isPlausibleCorrection(const QString& heard, const QString& typed) {
    const QString h = lettersAndNumbers(heard);
    const QString t = lettersAndNumbers(typed);
    if (h.isEmpty() || t.isEmpty() || heard == typed)
        return false;
    if (h == t)
        return true;
    const qsizetype hLength = Text::graphemeCount(h);
    const qsizetype tLength = Text::graphemeCount(t);
    if (tLength < hLength && h.contains(t))
        return false;
    const QString skeleton = VocabularyCorrector::consonantSkeleton(h);
    if (Text::graphemeCount(skeleton) >= 3 && skeleton == VocabularyCorrector::consonantSkeleton(t))
        return true;
    const int distance = VocabularyCorrector::levenshteinDistance(h, t);
    const int allowed = tLength >= 8 ? 2 : 1;
    if (distance <= allowed && double(distance) / double(tLength) <= 0.34)
        return true;
    const double ratio = double(tLength) / double(hLength);
    return Text::graphemes(h).first() == Text::graphemes(t).first() && ratio >= 0.5 && ratio <= 2.0;
}

bool isCapitalisationFix(const QString& heard, const QString& typed) {
    if (heard == typed || heard.toLower() != typed.toLower() || Text::graphemeCount(typed) < 2)
        return false;
    return hasUppercaseAfterFirst(typed) && !hasUppercaseAfterFirst(heard);
}

}  // namespace NameLearner
