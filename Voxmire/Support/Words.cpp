#include "Support/Words.h"

#include <QStringView>
#include <algorithm>
#include <vector>

namespace {

constexpr char32_t kApostrophe = U'\'';
constexpr char32_t kRightSingleQuote = U'\u2019';

void appendWord(QStringList& words, QString& piece) {
    piece.remove(QChar(kApostrophe)).remove(QChar(kRightSingleQuote));
    if (!piece.isEmpty())
        words.append(piece);
    piece.clear();
}

}  // namespace

bool isLetterMarkOrNumber(char32_t c) {
    return QChar::isLetterOrNumber(c) || QChar::isMark(c);
}

bool isApostrophe(char32_t c) {
    return c == kApostrophe || c == kRightSingleQuote;
}

QStringList comparableWords(const QString& text) {
    QStringList words;
    QString piece;
    for (char32_t c : QStringView(text.toLower()).toUcs4()) {
        if (isLetterMarkOrNumber(c) || isApostrophe(c))
            piece.append(QString::fromUcs4(&c, 1));
        else
            appendWord(words, piece);
    }
    appendWord(words, piece);
    return words;
}

qsizetype longestCommonSubsequence(const QStringList& first, const QStringList& second) {
    if (first.isEmpty() || second.isEmpty())
        return 0;
    std::vector<qsizetype> previous(second.size() + 1, 0);
    std::vector<qsizetype> current(second.size() + 1, 0);
    for (const QString& word : first) {
        for (qsizetype j = 0; j < second.size(); ++j) {
            current[j + 1] =
                word == second[j] ? previous[j] + 1 : std::max(previous[j + 1], current[j]);
        }
        std::swap(previous, current);
    }
    return previous.back();
}

double wordCoverage(const QString& text, const QString& reference) {
    const QStringList words = comparableWords(text);
    const QStringList referenceWords = comparableWords(reference);
    if (words.isEmpty())
        return 1.0;
    if (referenceWords.isEmpty())
        return 0.0;
    return double(longestCommonSubsequence(words, referenceWords)) / double(words.size());
}

double wordAgreement(const QString& first, const QString& second) {
    const QStringList a = comparableWords(first);
    const QStringList b = comparableWords(second);
    if (a.isEmpty())
        return b.isEmpty() ? 1.0 : 0.0;
    if (b.isEmpty())
        return 0.0;
    return double(longestCommonSubsequence(a, b)) / double(std::max(a.size(), b.size()));
}

bool wordsAgree(const QString& first, const QString& second) {
    return wordAgreement(first, second) >= 0.8;
}

qsizetype whitespaceWordCount(const QString& text) {
    return text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
}
