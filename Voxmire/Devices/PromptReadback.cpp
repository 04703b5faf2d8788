#include "PromptReadback.h"

#include <QRegularExpression>
#include <QSet>

namespace {

// The lower-case words of a text: runs of letters, marks and digits. The transcript
// guards above this layer split prompts the same way (Processing's promptWords).
QStringList promptWords(const QString& text) {
    static const QRegularExpression separators(QStringLiteral("[^\\p{L}\\p{M}\\p{N}]+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    return text.toLower().split(separators, Qt::SkipEmptyParts);
}

// The section headers a transcription prompt can carry.
const QStringList& promptSectionHeaders() {
    static const QStringList headers{
        QStringLiteral("Terms that may appear:"),
        QStringLiteral("Vocabulary that may appear from the user's selection:"),
        QStringLiteral("Vocabulary that may appear from the user's clipboard:"),
        QStringLiteral("Vocabulary that may appear near the user's cursor:"),
        QStringLiteral("Vocabulary may match the typical register of:"),
    };
    return headers;
}

}  // namespace

bool looksLikePromptReadback(const QString& text, const QStringList& terms,
                             std::int64_t levelWindows, float peak) {
    if (levelWindows <= 0 || !(peak < 0.2f))
        return false;
    const QStringList words = promptWords(text);
    if (words.isEmpty() || words.size() > 4)
        return false;
    for (const QString& header : promptSectionHeaders())
        if (text.contains(header, Qt::CaseInsensitive))
            return true;
    QSet<QString> termWords;
    for (const QString& term : terms)
        for (const QString& word : promptWords(term))
            termWords.insert(word);
    for (const QString& word : words)
        if (!termWords.contains(word))
            return false;
    return true;
}
