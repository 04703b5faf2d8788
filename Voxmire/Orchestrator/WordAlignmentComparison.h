#pragma once

#include "Transcription/WholeTakeComparison.h"

// The streaming finish's comparisons of the whole-take reading with the slices, by the
// transcript processing's word alignment.
class WordAlignmentComparison final : public WholeTakeComparison {
public:
    Verdict compareSlicesWithWhole(const QString& whole, const QStringList& slices) const override;
    bool wordsAgree(const QString& first, const QString& second) const override;
    QSet<QString> promptTermSet(const std::optional<QString>& prompt) const override;
    QString restorePromptTerms(const QString& text, const QStringList& reference,
                               const QSet<QString>& terms) const override;
};
