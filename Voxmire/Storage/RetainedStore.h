#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

#include "Storage/RetainedEntries.h"
#include "Storage/StoreFile.h"
#include "Support/Clock.h"

class UserDefaults;

// The entries of a store kept by a retention rule in one StoreFile, newest first, with the
// file's repair bookkeeping: what the audit log and the recovered dictations share. Each
// owner keeps its own rules for recording and for the retention turned off.
template <typename Entry>
class RetainedStore {
public:
    struct Place {
        QString folder;  // empty: memory only
        QString fileName;
        QString erasureKey;
        StoreFile::Writes writes = StoreFile::Writes::immediate;
    };
    struct Dependencies {
        UserDefaults& defaults;
        Clock& clock;
        // The rule of the retention in force; none while the user turned the store off.
        std::function<std::optional<RetainedEntries>()> rule;
        // Hears every new list, with the list it replaced.
        std::function<void(const QList<Entry>& previous)> changed;
    };

    RetainedStore(Place place, Dependencies dependencies)
        : file_(std::move(place.folder), std::move(place.fileName), std::move(place.erasureKey),
                dependencies.defaults, dependencies.clock, place.writes),
          background_(place.writes == StoreFile::Writes::background),
          d_(std::move(dependencies)) {}

    const QList<Entry>& entries() const { return entries_; }
    UserDefaults& defaults() const { return d_.defaults; }
    Clock& clock() const { return d_.clock; }
    StoreFile& file() { return file_; }
    const StoreFile& file() const { return file_; }

    void setEntries(QList<Entry> entries) {
        const QList<Entry> previous = std::exchange(entries_, std::move(entries));
        d_.changed(previous);
    }

    // Merges the file into memory (see StoreFile::load).
    void load() {
        if (auto merged = file_.load(entries_))
            setEntries(std::move(*merged));
    }

    // Writes the entries (in the background for a store made so); false when the file
    // cannot take them.
    bool save() {
        if (background_)
            return file_.saveInBackground(entries_);
        QJsonArray array;
        for (const Entry& entry : std::as_const(entries_))
            array.append(entry.toJson());
        return file_.save(array);
    }

    // Keeps what `rule` keeps now; the number of entries that went.
    qsizetype retain(const RetainedEntries& rule) {
        const qsizetype before = entries_.size();
        setEntries(rule.of(entries_, d_.clock.now()));
        return before - entries_.size();
    }

    // The periodic sweep. Off, it erases a file that still owes an erase; on, it reads a
    // file it could not read before, drops what the rule no longer keeps and repairs the file.
    void sweep(const QDateTime& now) {
        const std::optional<RetainedEntries> rule = d_.rule();
        if (!rule) {
            file_.eraseOwedFile();
            return;
        }
        if (file_.fileUnread())
            load();
        if (auto kept = rule->prune(entries_, now, file_.diskOutOfDate())) {
            setEntries(std::move(*kept));
            save();
        }
    }

    // Empties the store and its file; when the file cannot go, its ids are noted as erased.
    void clearAll() {
        const QList<Entry> erased = entries_;
        setEntries({});
        file_.eraseEntries(erased);
    }

private:
    StoreFile file_;
    bool background_;
    Dependencies d_;
    QList<Entry> entries_;
};
