#include "Support/Text.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <array>

namespace {

// The UTF-16 offset just after the first `count` characters, or after the last whole
// character that ends within `budget` code units, whichever comes first.
qsizetype boundaryAfter(const QString& text, qsizetype count, qsizetype budget) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype walked = 0; walked < count; ++walked) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0 || next > budget)
            break;
        end = next;
    }
    return end;
}

// Printable ASCII characters never join a neighbour in a cluster.
bool isPrintableAscii(const QString& text) {
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; });
}

// The one-character string of a printable ASCII character, shared rather than made anew.
const QString& asciiCharacter(QChar c) {
    static const std::array<QString, 0x7F - 0x20> characters = [] {
        std::array<QString, 0x7F - 0x20> made;
        for (size_t k = 0; k < made.size(); ++k)
            made[k] = QChar(char16_t(0x20 + k));
        return made;
    }();
    return characters[c.unicode() - 0x20];
}

// Every control character is a single UTF-16 unit, never half of a surrogate pair.
bool isCommandControl(QChar c) {
    const char16_t unit = c.unicode();
    const bool control = unit < 0x20 || (unit >= 0x7F && unit <= 0x9F);
    const bool tabOrLineBreak = (unit >= u'\t' && unit <= u'\r') || unit == 0x85;
    return control && !tabOrLineBreak;
}

}  // namespace

qsizetype Text::graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

QString Text::graphemePrefix(const QString& text, qsizetype count) {
    return text.left(boundaryAfter(text, count, text.size()));
}

QString Text::elided(const QString& text, qsizetype maxCharacters) {
    const qsizetype end = boundaryAfter(text, maxCharacters, text.size());
    if (end == text.size())
        return text;
    return text.left(end) + QStringLiteral("…");
}

QString Text::prefixWithinUtf16(const QString& text, qsizetype budget) {
    return text.left(boundaryAfter(text, text.size(), budget));
}

QString Text::withoutControlCharacters(const QString& text) {
    // A text without them keeps sharing the caller's buffer.
    return QString(text).removeIf(isCommandControl);
}

QString Text::graphemeSuffix(const QString& text, qsizetype count) {
    const qsizetype total = graphemeCount(text);
    if (count >= total)
        return text;
    return text.mid(boundaryAfter(text, total - count, text.size()));
}

QStringList Text::graphemes(const QString& text) {
    QStringList pieces;
    if (isPrintableAscii(text)) {
        pieces.reserve(text.size());
        for (QChar c : text)
            pieces << asciiCharacter(c);
        return pieces;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        pieces << text.mid(start, finder.position() - start);
        start = finder.position();
    }
    return pieces;
}

char32_t Text::firstScalar(const QString& character) {
    if (character.isEmpty())
        return 0;
    const QChar first = character.front();
    if (!first.isSurrogate())
        return first.unicode();
    if (first.isHighSurrogate() && character.size() > 1 && character[1].isLowSurrogate())
        return QChar::surrogateToUcs4(first, character[1]);
    return QChar::ReplacementCharacter;
}
