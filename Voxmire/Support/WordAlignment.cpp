#include "Support/WordAlignment.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Support/Text.h"
#include "Support/Words.h"

namespace {

constexpr qsizetype maximumComparedProduct = 16'000'000;
const QString punctuationMarks = QStringLiteral(".,?!;:");

const QSet<QString>& fillerWords() {
    static const QSet<QString> fillers{"um", "umm", "uh",  "uhm", "er",  "erm",
                                       "ah", "eh",  "hmm", "mm",  "like"};
    return fillers;
}

int alignedCount(const WordAlignment& alignment) {
    return int(std::count_if(alignment.begin(), alignment.end(),
                             [](const std::optional<int>& entry) { return entry.has_value(); }));
}

// Calls `visit(start, end, last)` for each maximal run [start, end) of entries without a
// partner, with `last` the partner index of the last aligned entry before it (-1 if none).
template <typename Visit>
void forEachUnalignedRun(const WordAlignment& alignment, Visit visit) {
    const qsizetype count = qsizetype(alignment.size());
    int last = -1;
    for (qsizetype k = 0; k < count;) {
        if (alignment[size_t(k)]) {
            last = *alignment[size_t(k)];
            ++k;
            continue;
        }
        qsizetype end = k;
        while (end < count && !alignment[size_t(end)])
            ++end;
        visit(k, end, last);
        k = end;
    }
}

int percent(double ratio) {
    return int(std::trunc(ratio * 100.0));
}

int longestUnpunctuatedRun(const QString& text) {
    int best = 0;
    int count = 0;
    for (const QString& token : whitespaceTokens(text)) {
        if (!comparableWords(token).isEmpty())
            ++count;
        if (std::any_of(token.begin(), token.end(),
                        [](QChar c) { return punctuationMarks.contains(c); })) {
            best = std::max(best, count);
            count = 0;
        }
    }
    return std::max(best, count);
}

std::optional<QString> punctuationRefusal(const QString& whole, qsizetype wholeWords) {
    if (wholeWords < 25)
        return std::nullopt;
    const qsizetype marks = std::count_if(whole.begin(), whole.end(),
                                          [](QChar c) { return punctuationMarks.contains(c); });
    if (marks == 0 || (marks * 25 < wholeWords && longestUnpunctuatedRun(whole) >= 40))
        return QStringLiteral("not punctuated");
    return std::nullopt;
}

struct SliceRecord {
    int position;
    qsizetype start;
    qsizetype end;
    qsizetype absent = 0;
};

// Judges one run of sliced words the whole take skipped over; returns the slices to read
// again for it.
QSet<int> judgeAbsentRun(const QStringList& sliced, qsizetype s, qsizetype e,
                         std::vector<SliceRecord>& records) {
    QSet<QString> context;
    for (qsizetype k = std::max<qsizetype>(0, s - 6); k < s; ++k)
        context.insert(sliced[k]);
    for (qsizetype k = e; k < std::min(e + 6, sliced.size()); ++k)
        context.insert(sliced[k]);
    const auto countable = [&](qsizetype i) {
        const QString& word = sliced[i];
        if (fillerWords().contains(word) || context.contains(word))
            return false;
        if (word == QLatin1String("you") && i + 1 < e && sliced[i + 1] == QLatin1String("know"))
            return false;
        return !(word == QLatin1String("know") && i > s && sliced[i - 1] == QLatin1String("you"));
    };
    std::vector<std::pair<SliceRecord*, int>> overlapping;
    int total = 0;
    for (qsizetype i = s; i < e; ++i)
        total += countable(i) ? 1 : 0;
    for (SliceRecord& record : records) {
        if (!(record.start < e && s < record.end))
            continue;
        record.absent += std::min(e, record.end) - std::max(s, record.start);
        int count = 0;
        for (qsizetype i = std::max(s, record.start); i < std::min(e, record.end); ++i)
            count += countable(i) ? 1 : 0;
        overlapping.emplace_back(&record, count);
    }
    QSet<int> chosen;
    if (!(total > 2 || (e == sliced.size() && total >= 1)))
        return chosen;
    for (const auto& [record, count] : overlapping) {
        const bool inside = record->start >= s && record->end <= e;
        if (count > 1 || (count == 1 && inside))
            chosen.insert(record->position);
    }
    if (chosen.isEmpty() && !overlapping.empty()) {
        const auto most =
            std::max_element(overlapping.begin(), overlapping.end(),
                             [](const auto& a, const auto& b) { return a.second < b.second; });
        chosen.insert(most->first->position);
    }
    return chosen;
}

// A character counts as non-alphanumeric when none of its scalars is a letter, a mark or a
// number.
bool isNonAlphanumeric(const QString& grapheme) {
    const auto scalars = grapheme.toUcs4();
    return std::none_of(scalars.begin(), scalars.end(), isLetterMarkOrNumber);
}

struct TokenEdges {
    QString leading;
    QString core;
    QString trailing;
};

TokenEdges edgesOf(const QString& token) {
    const QStringList pieces = Text::graphemes(token);
    qsizetype first = 0;
    while (first < pieces.size() && isNonAlphanumeric(pieces[first]))
        ++first;
    qsizetype last = pieces.size();
    while (last > first && isNonAlphanumeric(pieces[last - 1]))
        --last;
    return {pieces.mid(0, first).join(QString()), pieces.mid(first, last - first).join(QString()),
            pieces.mid(last).join(QString())};
}

QString tokenKey(const QString& token) {
    return comparableWords(token).join(QString());
}

bool containsTerm(const QString& token, const QSet<QString>& terms) {
    const QString lowered = token.toLower();
    return std::any_of(terms.begin(), terms.end(),
                       [&](const QString& term) { return lowered.contains(term); });
}

struct TokenRepair {
    qsizetype start;
    qsizetype length;
    QStringList tokens;
};

std::optional<TokenRepair> repairRun(const QStringList& referenceRun, const QStringList& textTokens,
                                     qsizetype textStart, qsizetype textEnd,
                                     const QSet<QString>& terms) {
    const QStringList textRun = textTokens.mid(textStart, textEnd - textStart);
    if (textRun.isEmpty() || textRun.size() > 3 || referenceRun.size() > 3)
        return std::nullopt;
    const auto hasTerm = [&](const QString& token) { return containsTerm(token, terms); };
    if (std::none_of(referenceRun.begin(), referenceRun.end(), hasTerm) ||
        std::any_of(textRun.begin(), textRun.end(), hasTerm))
        return std::nullopt;
    QStringList repaired;
    if (referenceRun.size() == textRun.size()) {
        for (qsizetype k = 0; k < textRun.size(); ++k) {
            if (!hasTerm(referenceRun[k])) {
                repaired << textRun[k];
                continue;
            }
            const TokenEdges edges = edgesOf(textRun[k]);
            repaired << edges.leading + edgesOf(referenceRun[k]).core + edges.trailing;
        }
    } else {
        for (const QString& token : referenceRun)
            repaired << edgesOf(token).core;
        repaired.first().prepend(edgesOf(textRun.first()).leading);
        repaired.last().append(edgesOf(textRun.last()).trailing);
    }
    return TokenRepair{textStart, textRun.size(), repaired};
}

// The lengths of the longest common subsequences of the suffixes a[i..] and b[j..], kept only
// on the diagonals j - i of a band (0 outside it, a lower bound). `covering` widens the band
// until it holds every cell of every longest common subsequence's path, where its values are
// exact: the walk along such a path then compares exactly what a full table would give, in
// time proportional to the lengths times the number of words the two lists do not share.
class LcsBand {
public:
    static LcsBand covering(const std::vector<qint32>& a, const std::vector<qint32>& b) {
        const qsizetype n = qsizetype(a.size());
        const qsizetype m = qsizetype(b.size());
        for (qsizetype slack = 8;; slack *= 2) {
            LcsBand band(a, b, slack);
            // Leaving the band costs more than `slack` unshared words on each side, so a
            // result within the slack is the true one and no optimal path leaves the band.
            const qsizetype unshared = n + m - 2 * qsizetype(band.at(0, 0));
            if (unshared <= std::abs(m - n) + 2 * slack || band.holdsEverything())
                return band;
        }
    }

    qint32 at(qsizetype i, qsizetype j) const {
        const qsizetype diagonal = j - i;
        if (i >= n_ || j >= m_ || diagonal < low_ || diagonal > high_)
            return 0;
        return cells_[size_t(i * width_ + diagonal - low_)];
    }

private:
    LcsBand(const std::vector<qint32>& a, const std::vector<qint32>& b, qsizetype slack)
        : n_(qsizetype(a.size())),
          m_(qsizetype(b.size())),
          low_(std::max(-n_, std::min<qsizetype>(0, m_ - n_) - slack)),
          high_(std::min(m_, std::max<qsizetype>(0, m_ - n_) + slack)),
          width_(high_ - low_ + 1),
          cells_(size_t(n_ * width_), 0) {
        for (qsizetype i = n_ - 1; i >= 0; --i) {
            for (qsizetype j = std::min(m_ - 1, i + high_); j >= std::max<qsizetype>(0, i + low_);
                 --j) {
                cells_[size_t(i * width_ + j - i - low_)] =
                    a[size_t(i)] == b[size_t(j)] ? at(i + 1, j + 1) + 1
                                                 : std::max(at(i + 1, j), at(i, j + 1));
            }
        }
    }

    bool holdsEverything() const { return low_ <= -n_ && high_ >= m_; }

    qsizetype n_;
    qsizetype m_;
    qsizetype low_;
    qsizetype high_;
    qsizetype width_;
    std::vector<qint32> cells_;
};

}  // namespace

QStringList whitespaceTokens(const QString& text) {
    static const QRegularExpression whitespace(QStringLiteral("\\s+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    return text.split(whitespace, Qt::SkipEmptyParts);
}

WordAlignment alignWords(const QStringList& first, const QStringList& second) {
    WordAlignment alignment(size_t(first.size()), std::nullopt);
    if (first.isEmpty() || second.isEmpty())
        return alignment;
    QHash<QString, qint32> ids;
    const auto idsOf = [&](const QStringList& words) {
        std::vector<qint32> result;
        result.reserve(size_t(words.size()));
        for (const QString& word : words) {
            auto id = ids.constFind(word);
            if (id == ids.constEnd())
                id = ids.insert(word, qint32(ids.size()));
            result.push_back(*id);
        }
        return result;
    };
    const std::vector<qint32> a = idsOf(first);
    const std::vector<qint32> b = idsOf(second);
    const LcsBand table = LcsBand::covering(a, b);
    const qsizetype n = first.size();
    const qsizetype m = second.size();
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < n && j < m) {
        if (a[size_t(i)] == b[size_t(j)]) {
            alignment[size_t(i)] = int(j);
            ++i;
            ++j;
        } else if (table.at(i + 1, j) < table.at(i, j + 1)) {
            ++j;
        } else {
            ++i;
        }
    }
    return alignment;
}

WholeTakeVerdict compareSlicesWithWhole(const QString& whole, const QStringList& slices) {
    const auto declined = [](QString reason) {
        return WholeTakeVerdict{WholeTakeVerdict::Kind::declined, std::move(reason), {}, {}};
    };
    const QStringList wholeWords = comparableWords(whole);
    QStringList sliced;
    std::vector<SliceRecord> records;
    for (int position = 0; position < slices.size(); ++position) {
        const QStringList words = comparableWords(slices[position]);
        if (words.isEmpty())
            continue;
        records.push_back({position, sliced.size(), sliced.size() + words.size()});
        sliced += words;
    }
    if (wholeWords.isEmpty())
        return declined(QStringLiteral("empty"));
    if (sliced.isEmpty())
        return declined(QStringLiteral("no sliced words to hold it to"));
    if (wholeWords.size() * sliced.size() > maximumComparedProduct)
        return declined(QStringLiteral("too long to compare"));
    if (auto refusal = punctuationRefusal(whole, wholeWords.size()))
        return declined(*refusal);

    const WordAlignment alignment = alignWords(sliced, wholeWords);
    const int matched = alignedCount(alignment);
    const double found = double(matched) / double(wholeWords.size());
    if (found < 0.6)
        return declined(QStringLiteral("%1% of its words are in the slices").arg(percent(found)));

    QSet<int> reread;
    forEachUnalignedRun(alignment, [&](qsizetype start, qsizetype end, int last) {
        const bool skippedOver = end < sliced.size() ? *alignment[size_t(end)] == last + 1
                                                     : wholeWords.size() == last + 1;
        if (skippedOver)
            reread += judgeAbsentRun(sliced, start, end, records);
    });

    qsizetype absent = 0;
    for (const SliceRecord& record : records)
        absent += record.absent;
    const double held = double(matched) / double(std::max<qsizetype>(1, sliced.size() - absent));
    if (held < 0.8)
        return declined(QStringLiteral("holds %1% of the sliced words").arg(percent(held)));
    if (reread.isEmpty())
        return {};
    QList<int> positions(reread.begin(), reread.end());
    std::sort(positions.begin(), positions.end());
    qsizetype count = 0;
    for (const SliceRecord& record : records)
        count += reread.contains(record.position) ? record.absent : 0;
    const QString note = QStringLiteral("%1 sliced word%2 absent from it")
                             .arg(count)
                             .arg(count == 1 ? QString() : QStringLiteral("s"));
    return {WholeTakeVerdict::Kind::rereadSlices, {}, positions, note};
}

QSet<QString> promptTermSet(const std::optional<QString>& prompt) {
    static const QString phrase = QStringLiteral("Terms that may appear:");
    if (!prompt)
        return {};
    const qsizetype start = prompt->indexOf(phrase, 0, Qt::CaseInsensitive);
    if (start < 0)
        return {};
    const qsizetype end = nextSentenceEnd(*prompt, start + phrase.size());
    QSet<QString> terms;
    for (const QString& word : promptWords(prompt->mid(start, end - start))) {
        if (Text::graphemeCount(word) >= 4)
            terms.insert(word);
    }
    for (const char* skipped : {"terms", "that", "appear"})
        terms.remove(QLatin1String(skipped));
    return terms;
}

QString restorePromptTerms(const QString& text, const QStringList& reference,
                           const QSet<QString>& terms) {
    if (terms.isEmpty())
        return text;
    QStringList textTokens = whitespaceTokens(text);
    QStringList referenceTokens;
    for (const QString& piece : reference)
        referenceTokens += whitespaceTokens(piece);
    QStringList textKeys;
    QStringList referenceKeys;
    std::transform(textTokens.begin(), textTokens.end(), std::back_inserter(textKeys), tokenKey);
    std::transform(referenceTokens.begin(), referenceTokens.end(),
                   std::back_inserter(referenceKeys), tokenKey);
    const WordAlignment alignment = alignWords(referenceKeys, textKeys);

    std::vector<TokenRepair> repairs;
    forEachUnalignedRun(alignment, [&](qsizetype start, qsizetype end, int last) {
        const qsizetype textEnd =
            end < referenceTokens.size() ? *alignment[size_t(end)] : textTokens.size();
        if (auto repair = repairRun(referenceTokens.mid(start, end - start), textTokens, last + 1,
                                    textEnd, terms))
            repairs.push_back(*repair);
    });
    for (auto it = repairs.rbegin(); it != repairs.rend(); ++it) {
        textTokens.remove(it->start, it->length);
        for (qsizetype k = it->tokens.size() - 1; k >= 0; --k)
            textTokens.insert(it->start, it->tokens[k]);
    }
    return textTokens.join(QLatin1Char(' '));
}
