#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The word-level difference between a verbatim transcript and its cleanup, as the review
// window shows it.
struct DiffSegment {
    enum class Kind { unchanged, added, removed };
    Kind kind = Kind::unchanged;
    QString text;

    bool operator==(const DiffSegment&) const = default;
};

namespace VerbatimDiff {

// Maximal runs of word characters (letters and numbers) and of everything else, by
// user-perceived character; joined, they give back the text.
QStringList diffTokens(const QString& text);

// The cleaned text against the raw one along a shortest edit script of their tokens
// (canonically equivalent tokens are equal). A replaced run shows its new text before the
// old one; neighbouring segments never share a kind.
QList<DiffSegment> diffSegments(const QString& raw, const QString& cleaned);

}  // namespace VerbatimDiff
