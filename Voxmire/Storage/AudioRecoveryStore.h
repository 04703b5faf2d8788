#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

#include "Settings/SettingsStore.h"
#include "Storage/CaptureAdoption.h"

class Clock;
class UserDefaults;
struct ListedItem;

// The audio of takes that produced no text, kept for a retry: copies in "audio-recovery",
// listed in "audio-recovery-index.json" beside that folder, at most 20 and none older than
// 7 days. Owed file deletions are journaled in the user defaults before the index changes
// and performed only after the new index is on disk; files the index does not name are
// taken in again. Capture files a crash left in the capture folder are adopted into it
// (`adoption()`). Main thread only.
class AudioRecoveryStore : public QObject {
    Q_OBJECT
public:
    using TranscriptionMode = SettingsStore::TranscriptionMode;

    struct Entry {
        QUuid id;
        QDateTime timestamp;
        QString audioFilename;
        std::optional<qint64> audioSeconds;
        std::optional<QString> intendedAppName;
        std::optional<QString> intendedBundle;
        QString failureOutcome;
        std::optional<TranscriptionMode> originMode;
        std::optional<QString> sourceCapture;

        // "12s · Editor · no speech detected", as the status menu shows it.
        QString menuLabel() const;
        static QString shortOutcome(const QString& outcome);
        QJsonObject toJson() const;
        static std::optional<Entry> fromJson(const QJsonObject& object);
        bool operator==(const Entry&) const = default;
    };

    static constexpr int kLimit = 20;
    static constexpr qint64 kMaxAgeSeconds = 604800;

    static AudioRecoveryStore& shared();

    // A store on the given data folder (empty: memory only). Creating it loads the index and
    // the owed deletions, takes in stray files and prunes, as at launch.
    AudioRecoveryStore(QString folder, UserDefaults& defaults, Clock& clock);

    const QList<Entry>& entries() const { return entries_; }
    const QSet<QString>& filesToDelete() const { return filesToDelete_; }

    // Paths of source files that could not be copied; the orchestrator removes a path once
    // it acted on it (the capture's files are then kept for a later launch).
    const QSet<QString>& copyFailures() const { return copyFailures_; }
    bool takeCopyFailure(const QString& path) { return copyFailures_.remove(path); }

    // Copies the take's audio (on a worker) and adds an entry; true when the entry is in the
    // store afterwards. The source is never moved or deleted.
    QCoro::Task<bool> add(QString source, std::optional<TranscriptionMode> originMode,
                          std::optional<qint64> audioSeconds,
                          std::optional<QString> intendedAppName,
                          std::optional<QString> intendedBundle, QString failureOutcome,
                          std::optional<QDateTime> timestamp = std::nullopt,
                          std::optional<QString> sourceCapture = std::nullopt);
    void remove(const QUuid& id);
    void clearAll();
    // The retention sweep: prunes and repairs the index and the folder, retries owed
    // deletions and settled captures, then the deferred adoptions.
    QCoro::Task<> prune(QDateTime now);
    // The saved file of an entry, when it exists.
    std::optional<QString> audioURL(const Entry& entry) const;

    // The adoption of capture files a crash left behind, into this store.
    CaptureAdoption& adoption() { return adoption_; }

    static QList<Entry> retained(QList<Entry> entries, const QDateTime& now, int limit,
                                 qint64 maxAgeSeconds);

signals:
    void entriesChanged();

private:
    QString audioFolder() const;
    QString indexPath() const;
    void pruneStore(const QDateTime& now);
    void setEntries(QList<Entry> entries);
    void insertByTime(const Entry& entry);
    void loadIndex();
    bool writeIndex();
    void loadPendingDeletions();
    void savePendingDeletions();
    void deleteQueuedFiles();
    void writeIndexAndSettleDeletions();
    void reconcileAudioFolder(const QDateTime& now);
    void sweepAudioFolder(const QDateTime& before);
    std::optional<QDateTime> erasedBefore() const;
    QString destinationName(const QString& source, const QUuid& id,
                            const std::optional<TranscriptionMode>& mode) const;

    // `add` with the time its retention applies (the adoption's own "now"), or the time the
    // copy finished.
    QCoro::Task<bool> addCopy(QString source, Entry draft, std::optional<QDateTime> now);
    bool holdsCapture(const QString& captureId) const;
    // Saves an adopted capture as a take "recovered after a restart".
    QCoro::Task<bool> keepOrphan(OrphanedCapture capture);

    QString folder_;
    UserDefaults& defaults_;
    Clock& clock_;
    QList<Entry> entries_;
    bool indexOutOfDate_ = false;
    bool indexUnread_ = false;
    bool audioFolderUnlisted_ = false;
    QSet<QString> copyFailures_;
    QSet<QString> filesToDelete_;
    CaptureAdoption adoption_;
};
