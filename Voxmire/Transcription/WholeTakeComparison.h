#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// How the finish of a streamed take weighs the reading of the whole take against the slice
// readings: word comparisons that live with the transcript processing, handed in from above.
class WholeTakeComparison {
public:
    struct Verdict {
        enum class Kind { declined, rereadSlices, use };
        Kind kind = Kind::use;
        QString reason;     // declined: why
        QList<int> slices;  // rereadSlices: 0-based slice positions to read again
        QString note;       // rereadSlices: what the whole take lacks
    };

    virtual ~WholeTakeComparison() = default;
    virtual Verdict compareSlicesWithWhole(const QString& whole,
                                           const QStringList& slices) const = 0;
    virtual bool wordsAgree(const QString& first, const QString& second) const = 0;
    virtual QSet<QString> promptTermSet(const std::optional<QString>& prompt) const = 0;
    virtual QString restorePromptTerms(const QString& text, const QStringList& reference,
                                       const QSet<QString>& terms) const = 0;
};
