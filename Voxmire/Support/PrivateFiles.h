#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The file conventions every store follows: private folders (0700, ours) made or checked
// right before a write, atomic writes, private files (0600 from their creation), and an
// unreadable file moved aside rather than overwritten.
namespace PrivateFiles {

// Creates the folder and its missing parents (new folders get 0700), then checks the
// folder itself: a real folder (not a symbolic link) owned by this user, tightened to 0700
// when others have access. False when it cannot be made or is not safe for private files.
bool makePrivateFolder(const QString& path);

// Writes the whole file atomically (a reader sees the old or the new file, never a torn
// one) into its private folder (see makePrivateFolder); the file is 0600 from the moment
// it exists.
bool writeAtomically(const QString& path, const QByteArray& data);

// True only when the item does not exist; an item that cannot be inspected for any
// other reason counts as present.
bool fileIsMissing(const QString& path);

// Removes the file; true when it is gone afterwards (also when it was never there).
bool removeFileIfPresent(const QString& path);

// Moves an unreadable file to "NAME.unreadable-<UTC timestamp>" beside it and returns
// the new path (empty when the move failed).
QString moveAside(const QString& path, const QDateTime& now);

}  // namespace PrivateFiles
