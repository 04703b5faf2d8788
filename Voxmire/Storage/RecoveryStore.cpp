#include "Storage/RecoveryStore.h"

#include <QJsonArray>

#include "Platform/UserDefaults.h"
#include "Storage/RetainedEntries.h"
#include "Storage/StoreJson.h"
#include "Storage/TranscriptWAL.h"
#include "Storage/Uuid.h"
#include "Support/Clock.h"
#include "Support/PrivateFiles.h"

std::optional<qint64> RecoveryStore::windowSeconds(Retention retention) {
    switch (retention) {
        case Retention::oneHour:
            return 3600;
        case Retention::oneDay:
            return 86400;
        case Retention::off:
            break;
    }
    return std::nullopt;
}

namespace {

RetainedEntries rule(RecoveryStore::Retention retention, int limit) {
    return {RecoveryStore::windowSeconds(retention), limit};
}

// With the retention off only the last entry is held, in memory, outside any rule.
std::optional<RetainedEntries> ruleWhileOn(RecoveryStore::Retention retention) {
    if (retention == RecoveryStore::Retention::off)
        return std::nullopt;
    return rule(retention, RecoveryStore::kLimit);
}

}  // namespace

std::optional<RecoveryStore::Entry> RecoveryStore::Entry::fromJson(const QJsonObject& object) {
    const auto field = [&](const char* key) { return object.value(QLatin1String(key)); };
    const auto id = StoreJson::uuid(field("id"));
    const auto timestamp = StoreJson::date(field("timestamp"));
    const auto text = StoreJson::string(field("text"));
    const auto reasonText = StoreJson::string(field("reason"));
    const auto reason = reasonText ? fromRawValue<Reason>(*reasonText) : std::nullopt;
    const auto appName = StoreJson::optionalString(object, "intendedAppName");
    const auto bundle = StoreJson::optionalString(object, "intendedBundle");
    const auto sourceWAL = StoreJson::optionalString(object, "sourceWAL");
    if (!id || !timestamp || !text || !reason || !appName || !bundle || !sourceWAL)
        return std::nullopt;
    return Entry{*id, *timestamp, *text, *appName, *bundle, *reason, *sourceWAL};
}

QJsonObject RecoveryStore::Entry::toJson() const {
    QJsonObject object{
        {QStringLiteral("id"), StorageUuid::canonical(id)},
        {QStringLiteral("timestamp"), StoreJson::isoDate(timestamp)},
        {QStringLiteral("text"), text},
        {QStringLiteral("reason"), rawValue(reason)},
    };
    StoreJson::insertOptional(object, QStringLiteral("intendedAppName"), intendedAppName);
    StoreJson::insertOptional(object, QStringLiteral("intendedBundle"), intendedBundle);
    StoreJson::insertOptional(object, QStringLiteral("sourceWAL"), sourceWAL);
    return object;
}

RecoveryStore::RecoveryStore(QString folder, UserDefaults& defaults, Clock& clock,
                             std::function<Retention()> retention)
    : retention_(std::move(retention)),
      store_({std::move(folder), QStringLiteral("recovery.json"),
              QStringLiteral("recoveryStore.pendingErasure")},
             {defaults, clock, [this] { return ruleWhileOn(retention_()); },
              [this](const QList<Entry>& previous) { entriesReplaced(previous); }}) {
    if (retention_() == Retention::off) {
        store_.file().eraseFile();
        return;
    }
    store_.load();
    prune(clock.now());
}

RecoveryStore& RecoveryStore::shared() {
    static RecoveryStore* store =
        new RecoveryStore(appDataDirectory(), UserDefaults::standard(), Clock::system(),
                          [] { return SettingsStore::shared().recoveryRetention(); });
    return *store;
}

bool RecoveryStore::heldOnlyInMemory() const {
    const StoreFile& file = store_.file();
    return retention_() != Retention::off &&
           (!file.hasFolder() || file.diskOutOfDate() || file.fileUnread());
}

bool RecoveryStore::names(const QUuid& walId) const {
    return std::any_of(entries().begin(), entries().end(), [&](const Entry& entry) {
        return entry.sourceWAL && StorageUuid::parse(*entry.sourceWAL) == walId;
    });
}

std::optional<QUuid> RecoveryStore::record(const QString& text,
                                           const std::optional<QString>& intendedAppName,
                                           const std::optional<QString>& intendedBundle,
                                           Reason reason, const std::optional<QString>& sourceWAL,
                                           const QDateTime& at) {
    if (text.trimmed().isEmpty())
        return std::nullopt;
    const Entry entry{QUuid::createUuid(), at,     text,     intendedAppName,
                      intendedBundle,      reason, sourceWAL};
    const Retention retention = retention_();
    if (retention == Retention::off) {
        store_.setEntries({entry});
        return entry.id;
    }
    QList<Entry> updated = entries();
    const auto position = std::find_if(updated.begin(), updated.end(),
                                       [&](const Entry& e) { return e.timestamp <= at; });
    updated.insert(position, entry);
    store_.setEntries(pruned(std::move(updated), retention, store_.clock().now(), kLimit));
    store_.save();
    const bool kept = std::any_of(entries().begin(), entries().end(),
                                  [&](const Entry& e) { return e.id == entry.id; });
    if (kept)
        return entry.id;
    // Dropped at once by the window or the cap: its write-ahead-log file goes with it.
    if (sourceWAL)
        deleteWalFile(*sourceWAL);
    return std::nullopt;
}

void RecoveryStore::remove(const QUuid& id) {
    QList<Entry> kept = store_.entries();
    kept.removeIf([&](const Entry& entry) { return entry.id == id; });
    if (kept.size() == entries().size())
        return;
    store_.setEntries(std::move(kept));
    if (retention_() == Retention::off)
        return;
    if (!store_.save())
        store_.file().erasure().recordErasedIDs({id});
}

void RecoveryStore::clearAll() {
    store_.clearAll();
}

void RecoveryStore::dropLastOnlyEntry() {
    if (retention_() == Retention::off && !entries().isEmpty())
        store_.setEntries({});
}

void RecoveryStore::prune(const QDateTime& now) {
    store_.sweep(now);
}

void RecoveryStore::applyRetention(Retention retention) {
    if (retention == Retention::off) {
        if (!entries().isEmpty())
            store_.setEntries({entries().first()});
        store_.file().eraseFile();
        return;
    }
    if (store_.retain(rule(retention, kLimit)) > 0 || !entries().isEmpty())
        store_.save();
}

QList<RecoveryStore::Entry> RecoveryStore::pruned(QList<Entry> entries, Retention retention,
                                                  const QDateTime& now, int limit) {
    return rule(retention, limit).of(std::move(entries), now);
}

void RecoveryStore::entriesReplaced(const QList<Entry>& previous) {
    emit entriesChanged();
    QSet<QUuid> kept;
    for (const Entry& entry : entries())
        kept.insert(entry.id);
    for (const Entry& entry : previous) {
        if (!kept.contains(entry.id) && entry.sourceWAL)
            deleteWalFile(*entry.sourceWAL);
    }
}

void RecoveryStore::deleteWalFile(const QString& sourceWAL) {
    const auto id = StorageUuid::parse(sourceWAL);
    if (!id || !store_.file().hasFolder())
        return;
    if (!PrivateFiles::removeFileIfPresent(TranscriptWAL::fileIn(store_.file().folder(), *id)))
        PendingErasure(TranscriptWAL::committedKey(), store_.defaults()).recordErasedIDs({*id});
}
