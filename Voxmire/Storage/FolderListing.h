#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// One item of a folder as the stores see it, read without following symbolic links.
struct ListedItem {
    QString name;
    QString path;
    bool regularFile = false;
    bool ownedByUser = false;
    // The content modification date; none when it could not be read.
    std::optional<QDateTime> modified;

    bool hidden() const { return name.startsWith(QLatin1Char('.')); }
    // The name without its last extension, and that extension ("" when there is none).
    QString baseName() const;
    QString extension() const;
};

// One item by its path, read without following a symbolic link.
ListedItem describeItem(const QString& path);

// Lists a folder's items (hidden ones included, "." and ".." left out) in name order; none
// when the folder cannot be listed.
std::optional<QList<ListedItem>> listFolder(const QString& folder);

// True when `name` is a single plain file name: not empty, no separator, not "." or "..".
bool isPlainFileName(const QString& name);
