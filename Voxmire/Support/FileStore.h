#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The file conventions every store follows: private folders (0700) made right before a
// write, atomic writes, private files (0600), and an unreadable file moved aside rather
// than overwritten.
namespace FileStore {

// Creates the folder and its parents; new folders get 0700, existing ones keep theirs.
bool makePrivateFolder(const QString& path);

// Writes the whole file atomically (a reader sees the old or the new file, never a torn
// one) after creating its folder; then sets the file to 0600, ignoring a failure of that.
bool writeAtomically(const QString& path, const QByteArray& data);

// True only when the item does not exist; an item that cannot be inspected for any
// other reason counts as present.
bool fileIsMissing(const QString& path);

// Removes the file; true when it is gone afterwards (also when it was never there).
bool removeFileIfPresent(const QString& path);

// Moves an unreadable file to "NAME.unreadable-<UTC timestamp>" beside it and returns
// the new path (empty when the move failed).
QString moveAside(const QString& path, const QDateTime& now);

}  // namespace FileStore
