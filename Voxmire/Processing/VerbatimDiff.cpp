#include "Processing/VerbatimDiff.h"

#include <vector>

#include "Support/Text.h"

namespace VerbatimDiff {

namespace {

// A character of a word token: one whose first scalar is a letter or a number.
bool startsWithLetterOrNumber(const QString& grapheme) {
    return QChar::isLetterOrNumber(Text::firstScalar(grapheme));
}

struct EditScript {
    std::vector<bool> removed;   // by position in the raw tokens
    std::vector<bool> inserted;  // by position in the cleaned tokens
};

// The furthest x reached on each diagonal k (-d...d) after d edits.
struct Frontier {
    int d = 0;
    std::vector<int> x;

    int at(int k) const { return x[size_t(k + d)]; }
};

// Whether the path onto diagonal k after d edits comes down from diagonal k + 1 (an
// insertion) rather than across from k - 1 (a removal).
bool comesDown(const std::vector<int>& v, int offset, int k, int d) {
    return k == -d || (k != d && v[size_t(k - 1 + offset)] < v[size_t(k + 1 + offset)]);
}

// Myers' greedy shortest edit script, walked back through the saved frontiers.
EditScript shortestEditScript(const QStringList& a, const QStringList& b) {
    const int n = int(a.size());
    const int m = int(b.size());
    EditScript script{std::vector<bool>(size_t(n)), std::vector<bool>(size_t(m))};
    const int offset = n + m + 1;
    std::vector<int> v(size_t(2 * offset + 1), 0);
    std::vector<Frontier> trace;
    bool reached = false;
    for (int d = 0; d <= n + m && !reached; ++d) {
        trace.push_back(
            {d, std::vector<int>(v.begin() + (offset - d), v.begin() + (offset + d + 1))});
        for (int k = -d; k <= d; k += 2) {
            int x = comesDown(v, offset, k, d) ? v[size_t(k + 1 + offset)]
                                               : v[size_t(k - 1 + offset)] + 1;
            int y = x - k;
            while (x < n && y < m && a[x] == b[y]) {
                ++x;
                ++y;
            }
            v[size_t(k + offset)] = x;
            if (x >= n && y >= m) {
                reached = true;
                break;
            }
        }
    }
    int x = n;
    int y = m;
    for (int d = int(trace.size()) - 1; d > 0; --d) {
        const Frontier& frontier = trace[size_t(d)];
        const int k = x - y;
        const bool down = k == -d || (k != d && frontier.at(k - 1) < frontier.at(k + 1));
        const int previousK = down ? k + 1 : k - 1;
        const int previousX = frontier.at(previousK);
        const int previousY = previousX - previousK;
        if (down)
            script.inserted[size_t(previousY)] = true;
        else
            script.removed[size_t(previousX)] = true;
        x = previousX;
        y = previousY;
    }
    return script;
}

void append(QList<DiffSegment>& segments, DiffSegment::Kind kind, const QString& token) {
    if (!segments.isEmpty() && segments.last().kind == kind)
        segments.last().text += token;
    else
        segments.append({kind, token});
}

QStringList normalized(const QStringList& tokens) {
    QStringList forms;
    forms.reserve(tokens.size());
    for (const QString& token : tokens)
        forms.append(token.normalized(QString::NormalizationForm_C));
    return forms;
}

}  // namespace

QStringList diffTokens(const QString& text) {
    QStringList tokens;
    bool previousIsWord = false;
    for (const QString& character : Text::graphemes(text)) {
        const bool word = startsWithLetterOrNumber(character);
        if (!tokens.isEmpty() && word == previousIsWord)
            tokens.last() += character;
        else
            tokens.append(character);
        previousIsWord = word;
    }
    return tokens;
}

QList<DiffSegment> diffSegments(const QString& raw, const QString& cleaned) {
    const QStringList r = diffTokens(raw);
    const QStringList c = diffTokens(cleaned);
    const EditScript script = shortestEditScript(normalized(r), normalized(c));
    QList<DiffSegment> segments;
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < r.size() || j < c.size()) {
        if (j < c.size() && script.inserted[size_t(j)]) {
            append(segments, DiffSegment::Kind::added, c[j++]);
        } else if (i < r.size() && script.removed[size_t(i)]) {
            append(segments, DiffSegment::Kind::removed, r[i++]);
        } else if (i < r.size() && j < c.size()) {
            append(segments, DiffSegment::Kind::unchanged, r[i]);
            ++i;
            ++j;
        } else {
            break;
        }
    }
    return segments;
}

}  // namespace VerbatimDiff
