#pragma once

#include <QObject>
#include <QSet>
#include <QStringList>
#include <optional>

class Clock;
class UserDefaults;

// The personal dictionary: the user's own words (names, products, jargon), newest first,
// unique ignoring case, at most 500. Terms added by name learning are remembered as
// learned; terms the user deletes are remembered as declined so that learning never brings
// them back. Kept in the user defaults; confined to the main thread.
class VocabularyService : public QObject {
    Q_OBJECT
public:
    static constexpr int maximumTerms = 500;
    static constexpr int maximumDeclined = 500;

    // The process-wide dictionary on the standard user defaults.
    static VocabularyService& shared();

    VocabularyService(UserDefaults& defaults, Clock& clock);

    const QStringList& terms() const { return terms_; }
    const QSet<QString>& learnedTerms() const { return learnedTerms_; }
    const QSet<QString>& declined();

    QStringList promptTerms(int limit) const;
    void addTerm(const QString& term);
    void removeTerm(const QString& term);
    // True when name learning's term was added (not declined, not already present).
    bool learnTerm(const QString& term);

    // The approximate prompt tokens the dictionary sentence of the transcription prompt
    // costs for these terms.
    static int promptTokenEstimate(const QStringList& terms);

signals:
    void termsChanged();
    void learnedTermsChanged();

private:
    void declineTerm(const QString& lowered);
    void saveTerms();
    void saveLearnedTerms();
    void saveDeclined();
    QStringList readList(const QString& key);
    bool containsIgnoringCase(const QString& term) const;

    UserDefaults& defaults_;
    Clock& clock_;
    QStringList terms_;
    QSet<QString> learnedTerms_;
    std::optional<QSet<QString>> declined_;
};
