#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <algorithm>
#include <memory>
#include <optional>

#include "Storage/PendingErasure.h"
#include "Support/CoalescingFileWriter.h"

class Clock;
class UserDefaults;

// One JSON list file of a store in the data folder, with the repair state every such store
// keeps: `diskOutOfDate` (the file does not hold what memory holds; the next save or sweep
// repairs it), `fileUnread` (the file exists but cannot be read; it is never overwritten)
// and the store's PendingErasure. A file that reads but does not decode is moved aside
// ("NAME.unreadable-<UTC stamp>") so its content is never lost and the store starts afresh.
// Main thread only. `save` writes at once; a store written on every take saves in the
// background instead (`saveInBackground`, see CoalescingFileWriter): the file is then out of
// date until the write has ended, which the store learns on the main thread.
class StoreFile {
public:
    enum class Writes { immediate, background };

    // `folder` empty means no data folder: nothing is read, written or erased.
    StoreFile(QString folder, QString fileName, QString erasureKey, UserDefaults& defaults,
              Clock& clock, Writes writes = Writes::immediate);

    QString path() const;
    const QString& folder() const { return folder_; }
    bool hasFolder() const { return !folder_.isEmpty(); }
    bool diskOutOfDate() const { return diskOutOfDate_; }
    bool fileUnread() const { return fileUnread_; }
    PendingErasure& erasure() { return erasure_; }

    // Writes the whole list; true when the file now holds exactly it (the note is cleared).
    bool save(const QJsonArray& entries);
    // Hands the whole list to the background writer (a store made with Writes::background);
    // false when it is refused at once (no folder, or an unread file that must not be
    // overwritten). The list is encoded on the writer's thread.
    template <typename Entry>
    bool saveInBackground(const QList<Entry>& entries);
    // Removes the file; on failure marks the whole file as owed.
    void eraseFile();
    // Empties a store: erases the file and, when that failed, notes the erased ids too.
    template <typename Entry>
    void eraseEntries(const QList<Entry>& erased);
    // With the store off: erases a file that still owes an erase or could not be read.
    void eraseOwedFile();

    // Reads the file and merges it into `entries` (memory wins on equal ids, erased ids are
    // dropped), newest first. None when nothing was loaded and `entries` stand as they are.
    template <typename Entry>
    std::optional<QList<Entry>> load(const QList<Entry>& entries);

    // Decodes a list of entries; none when any element is not a valid entry.
    template <typename Entry>
    static std::optional<QList<Entry>> decodeEntries(const QJsonArray& array);

private:
    void eraseIds(const QList<QUuid>& ids);
    bool acceptsWrite();
    void settleWrite(bool written);
    // Drops a background write still waiting, before the file is erased or moved.
    void discardWrites();
    std::optional<QJsonArray> readArray(bool haveEntries);
    void setAside(bool haveEntries);
    void settleAfterMerge(bool dropped, bool haveEntries);

    QString folder_;
    QString fileName_;
    PendingErasure erasure_;
    Clock& clock_;
    bool diskOutOfDate_ = false;
    bool fileUnread_ = false;
    std::unique_ptr<CoalescingFileWriter> writer_;
};

template <typename Entry>
bool StoreFile::saveInBackground(const QList<Entry>& entries) {
    if (!acceptsWrite())
        return false;
    diskOutOfDate_ = true;
    writer_->write([entries] {
        QJsonArray array;
        for (const Entry& entry : entries)
            array.append(entry.toJson());
        return QJsonDocument(array).toJson(QJsonDocument::Compact);
    });
    return true;
}

template <typename Entry>
std::optional<QList<Entry>> StoreFile::load(const QList<Entry>& entries) {
    const std::optional<QJsonArray> array = readArray(!entries.isEmpty());
    if (!array)
        return std::nullopt;
    const std::optional<QList<Entry>> decoded = decodeEntries<Entry>(*array);
    if (!decoded) {
        setAside(!entries.isEmpty());
        return std::nullopt;
    }
    const QSet<QUuid> erased = erasure_.pendingIDs();
    QSet<QUuid> known;
    for (const Entry& entry : entries)
        known.insert(entry.id);
    QList<Entry> merged = entries;
    bool dropped = false;
    for (const Entry& entry : *decoded) {
        if (erased.contains(entry.id))
            dropped = true;
        else if (!known.contains(entry.id))
            merged.append(entry);
    }
    settleAfterMerge(dropped, !entries.isEmpty());
    std::stable_sort(merged.begin(), merged.end(),
                     [](const Entry& a, const Entry& b) { return a.timestamp > b.timestamp; });
    return merged;
}

template <typename Entry>
std::optional<QList<Entry>> StoreFile::decodeEntries(const QJsonArray& array) {
    QList<Entry> decoded;
    for (const QJsonValue& value : array) {
        const std::optional<Entry> entry =
            value.isObject() ? Entry::fromJson(value.toObject()) : std::nullopt;
        if (!entry)
            return std::nullopt;
        decoded.append(*entry);
    }
    return decoded;
}

template <typename Entry>
void StoreFile::eraseEntries(const QList<Entry>& erased) {
    QList<QUuid> ids;
    for (const Entry& entry : erased)
        ids.append(entry.id);
    eraseIds(ids);
}
