#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

class UserDefaults;

// The application data folder, $XDG_DATA_HOME/<app folder>; empty when the platform gives
// no data location (the stores then keep their data in memory only). Creates nothing.
QString appDataDirectory();

// Stores the strings sorted ascending under `key`, or removes the key when there are none.
void storeSortedStrings(UserDefaults& defaults, const QString& key, QStringList values);

// A durable note in the user defaults of what a file-backed store still owes to erase from
// its file: the ids of entries erased from memory (under `key`, canonical upper-case UUIDs
// sorted ascending) and a whole-file flag (under `key` + ".wholeFile"). Written when a
// write or an erase fails, cleared by the next one that succeeds. Caches nothing: every
// call reads and writes the defaults afresh, so two notes with one key agree.
class PendingErasure {
public:
    explicit PendingErasure(QString key);
    PendingErasure(QString key, UserDefaults& defaults);

    const QString& key() const { return key_; }

    // The stored ids; strings that are not UUIDs (either case) are skipped.
    QSet<QUuid> pendingIDs() const;
    // Adds the ids to the note; writes nothing when the union is empty.
    void recordErasedIDs(const QList<QUuid>& ids);
    void markWholeFile();
    bool wholeFile() const;
    // Removes both values, touching only keys that are present.
    void clear();

private:
    QString wholeFileKey() const { return key_ + QStringLiteral(".wholeFile"); }

    QString key_;
    UserDefaults* defaults_;
};
