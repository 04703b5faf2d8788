#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

#include "Settings/SettingsStore.h"
#include "Storage/RetainedStore.h"
#include "Support/RawEnum.h"

class Clock;
class UserDefaults;

// The texts of dictations that were transcribed but never reached their application,
// newest first. With a retention of one hour or one day they are kept in "recovery.json"
// (at most 50, none older than the window); with the retention off only the last one is
// held, in memory only. An entry that leaves the store takes its write-ahead-log file
// with it. Main thread only.
class RecoveryStore : public QObject {
    Q_OBJECT
public:
    enum class Reason { focusChanged, injectFailed, completionError };
    using Retention = SettingsStore::RecoveryRetention;

    struct Entry {
        QUuid id;
        QDateTime timestamp;
        QString text;
        std::optional<QString> intendedAppName;
        std::optional<QString> intendedBundle;
        Reason reason = Reason::completionError;
        std::optional<QString> sourceWAL;

        QJsonObject toJson() const;
        static std::optional<Entry> fromJson(const QJsonObject& object);
        bool operator==(const Entry&) const = default;
    };

    static RecoveryStore& shared();

    // A store on the given data folder (empty: memory only) that reads the user's retention
    // through `retention`. Creating it loads and prunes as at launch.
    RecoveryStore(QString folder, UserDefaults& defaults, Clock& clock,
                  std::function<Retention()> retention);

    const QList<Entry>& entries() const { return store_.entries(); }
    // Both false means "recovery.json" holds exactly the entries (or owes no erase).
    bool diskOutOfDate() const { return store_.file().diskOutOfDate(); }
    bool fileUnread() const { return store_.file().fileUnread(); }
    // With a retention that keeps texts on disk: the entries are not all in the file, so
    // they last only as long as the process (the data folder cannot be written).
    bool heldOnlyInMemory() const;
    // True when an entry carries the given write-ahead-log id.
    bool names(const QUuid& walId) const;

    // Keeps an undelivered text; the new id when the entry is in the store afterwards,
    // none for a blank text or one the window or the cap dropped at once.
    std::optional<QUuid> record(const QString& text, const std::optional<QString>& intendedAppName,
                                const std::optional<QString>& intendedBundle, Reason reason,
                                const std::optional<QString>& sourceWAL, const QDateTime& at);
    void remove(const QUuid& id);
    void clearAll();
    // After a delivered take: with the retention off, forgets the held entry.
    void dropLastOnlyEntry();
    void prune(const QDateTime& now);
    // Called by the settings store after every assignment of the retention.
    void applyRetention(Retention retention);

    static constexpr int kLimit = 50;
    // How far back a retention keeps texts; none while it is off.
    static std::optional<qint64> windowSeconds(Retention retention);
    static QList<Entry> pruned(QList<Entry> entries, Retention retention, const QDateTime& now,
                               int limit);

signals:
    void entriesChanged();

private:
    // Announces the new list and deletes the write-ahead-log files of the entries that left.
    void entriesReplaced(const QList<Entry>& previous);
    void deleteWalFile(const QString& sourceWAL);

    std::function<Retention()> retention_;
    RetainedStore<Entry> store_;
};

template <>
struct RawEnumTokens<RecoveryStore::Reason> {
    using E = RecoveryStore::Reason;
    static constexpr std::array<std::pair<E, const char*>, 3> tokens{
        {{E::focusChanged, "focusChanged"},
         {E::injectFailed, "injectFailed"},
         {E::completionError, "completionError"}}};
};
