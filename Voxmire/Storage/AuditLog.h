#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <optional>

#include "Settings/SettingsStore.h"
#include "Storage/RetainedStore.h"

class Clock;
class UserDefaults;

// The local record of every backend call and every finished dictation, newest first, kept
// in "audit-log.json" in the data folder, trimmed by the user's retention and a cap of
// 5,000 records, and erased on request in a way that survives a failed delete. Lives on the
// main thread; a record made elsewhere is posted there. Records are made on every take, so
// the file is saved in the background (StoreFile::saveInBackground): a record is on disk
// within the writer's coalescing window (200 ms) plus the time of a write.
class AuditLog : public QObject {
    Q_OBJECT
public:
    enum class CallType {
        transcribe,
        auth,
        update,
        cleanup,
        paragraphs,
        seams,
        dictation,
        streamToken,
        streamSocket,
        telemetry
    };
    using Retention = SettingsStore::AuditLogRetention;

    struct Entry {
        QUuid id;
        QDateTime timestamp;
        CallType type = CallType::transcribe;
        QString endpointHost;
        QString endpointPath;
        qint64 statusCode = 0;
        qint64 durationMs = 0;
        std::optional<qint64> audioSeconds;
        QString outcome;
        std::optional<QString> transcriptText;
        std::optional<QString> cleanedText;
        std::optional<QString> sliceDetail;

        // Host ("?" when the URL has none) and path of the called URL.
        void setEndpoint(const QUrl& url);
        QJsonObject toJson() const;
        static std::optional<Entry> fromJson(const QJsonObject& object);
        bool operator==(const Entry&) const = default;
    };

    static constexpr int kLimit = 5000;

    // The one store of the process, created (and loaded) on first use.
    static AuditLog& shared();

    // A log in `folder` (empty: memory only) that asks `retention` for the user's choice
    // each time. As at launch, creating it moves records the user defaults still hold into
    // the file, then loads and prunes.
    AuditLog(QString folder, UserDefaults& defaults, Clock& clock,
             std::function<Retention()> retention);

    // True while the retention lets records be made; a recorder may skip building an
    // entry when it is false.
    bool isRecording() const;
    const QList<Entry>& entries() const { return store_.entries(); }
    // The file's repair state (see StoreFile).
    bool diskOutOfDate() const { return store_.file().diskOutOfDate(); }
    bool fileUnread() const { return store_.file().fileUnread(); }

    // The record rule: stamps a new id and the current time, inserts the entry at the
    // front, prunes and saves (in the background). Nothing happens while the retention is off.
    void record(Entry entry);
    // Hands the entries to the background writer; false when the file cannot take them.
    bool save();
    void prune(Retention retention);
    // The periodic sweep: prunes by the current retention and repairs the file.
    void prune(const QDateTime& now);
    // Called by the settings store right after the user changed the retention.
    void applyRetention(Retention retention);
    void clearAll();

    static QString rawValue(CallType type);
    static std::optional<CallType> callType(const QString& rawValue);
    static QString displayName(CallType type);
    static const QList<CallType>& allCallTypes();
    static QList<Entry> pruned(QList<Entry> entries, Retention retention, const QDateTime& now,
                               int limit);

signals:
    void entriesChanged();

private:
    void migrateLegacyEntries();

    std::function<Retention()> retention_;
    RetainedStore<Entry> store_;
};
