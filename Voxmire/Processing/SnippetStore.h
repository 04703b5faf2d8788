#pragma once

#include <QObject>
#include <QUuid>
#include <QVector>

#include "Processing/Snippet.h"
#include "Support/Result.h"

class Clock;
class UserDefaults;

// The user's snippets, newest first, kept as one JSON array in the user defaults under
// "voxmire.snippets". Validates new snippets, switches them on and off, deletes them and
// records when each was last used. Confined to the main thread.
class SnippetStore : public QObject {
    Q_OBJECT
public:
    static constexpr int maximumSnippets = 200;
    static constexpr int maximumTriggerLength = 64;
    static constexpr int maximumExpansionLength = 2000;

    enum class AddError {
        emptyTrigger,
        emptyExpansion,
        triggerTooLong,
        expansionTooLong,
        duplicateTrigger,
        capacityReached,
    };
    static QString errorDescription(AddError error);

    // The process-wide store on the standard user defaults.
    static SnippetStore& shared();

    SnippetStore(UserDefaults& defaults, Clock& clock);

    const QVector<Snippet>& snippets() const { return snippets_; }
    QVector<Snippet> enabledSnippets() const;

    Result<Snippet, AddError> addSnippet(const QString& trigger, const QString& expansion);
    void setSnippetEnabled(const QUuid& id, bool enabled);
    void deleteSnippet(const QUuid& id);
    void markSnippetsUsed(const QList<QUuid>& ids, const QDateTime& when);

    // The stored snippets within the length limits; an unreadable stored value gives an
    // empty list and is kept aside so that the next save does not overwrite it.
    static QVector<Snippet> loadSnippets(UserDefaults& defaults, Clock& clock);

signals:
    void snippetsChanged();

private:
    void saveSnippets();

    UserDefaults& defaults_;
    QVector<Snippet> snippets_;
};
