#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

#include "Settings/SettingsStore.h"
#include "Storage/PendingErasure.h"
#include "Support/Async.h"

class Clock;
class RecoveryStore;
class UserDefaults;
struct ListedItem;

// The write-ahead log of transcripts: a take's text is written to one small file
// ("transcript-wal/<ID>.json") before it is cleaned up and inserted, and deleted when the
// take is settled. A file left over by a crash or a quit becomes a recovered dictation at
// the next launch. Settled or erased files never come back, even when they could not be
// deleted at the time (the "transcriptWAL.committed" note and the erase mark
// "transcriptWAL.erasedBefore"). Main thread only.
//
// An entry also names the take's capture file. A recovered transcript and its capture
// belong together: the recovery hands the capture on to be settled as a delivered take's
// would be, so that it never comes back a second time as saved audio.
class TranscriptWAL {
public:
    using Retention = SettingsStore::RecoveryRetention;

    struct Pending {
        QString id;
        QString text;
        std::optional<QString> intendedAppName;
        std::optional<QString> intendedBundle;
        // Kept in the file as seconds since 2001-01-01 00:00:00 UTC.
        QDateTime timestamp;
        // The name (not the path) of the take's capture file in the capture folder.
        std::optional<QString> captureFile;

        QJsonObject toJson() const;
        static std::optional<Pending> fromJson(const QJsonObject& object);
    };

    static TranscriptWAL& shared();

    // Called for the capture of each transcript a recovery handed to the recovery store
    // (or found already there): the capture file's path and the take's time.
    using SettleCapture =
        std::function<void(const QString& captureFile, const QDateTime& takeTime)>;

    TranscriptWAL(QString dataFolder, UserDefaults& defaults, Clock& clock, RecoveryStore& recovery,
                  std::function<Retention()> retention, SettleCapture settleCapture = {});

    // The log's folder in a data folder, and the file of one entry; empty without a folder.
    static QString folderIn(const QString& dataFolder);
    static QString fileIn(const QString& dataFolder, const QUuid& id);
    static QString committedKey() { return QStringLiteral("transcriptWAL.committed"); }

    // Writes the take's text; its id, or none when nothing was written.
    std::optional<QString> begin(const QString& text, const std::optional<QString>& intendedAppName,
                                 const std::optional<QString>& intendedBundle, const QDateTime& at,
                                 const std::optional<QString>& captureFile = std::nullopt);

    // An entry whose file is being written on a worker: `written` is set once the file is
    // on disk (flushed), or could not be written (false). The take's text must not be
    // inserted, nor the entry used, before.
    struct Writing {
        QString id;
        SharedResult<bool> written;
    };
    // The same as `begin`, the write (with its flush to disk) on a worker, so that the
    // caller's other work before the insertion overlaps it; none when nothing is written.
    std::optional<Writing> beginWriting(const QString& text,
                                        const std::optional<QString>& intendedAppName,
                                        const std::optional<QString>& intendedBundle,
                                        const QDateTime& at,
                                        const std::optional<QString>& captureFile);
    // The take is settled: its file goes unless it is the only durable copy of the text.
    void commit(const std::optional<QString>& id);
    // Hands leftover transcripts to the recovery store; the number handed over. Files
    // modified at or after `before` (when given) belong to later takes and are left alone.
    int recoverOrphanedTranscripts(const std::optional<QDateTime>& before = std::nullopt);
    void prune(const QDateTime& now);
    // Deletes every entry ("Erase all data"); the number of files deleted.
    int eraseAll(const QDateTime& now);

    std::optional<QDateTime> recoveryPendingBefore() const { return recoveryPendingBefore_; }

private:
    enum class Erased { yes, no, undecided };
    std::optional<Pending> pendingEntry(const QString& text,
                                        const std::optional<QString>& intendedAppName,
                                        const std::optional<QString>& intendedBundle,
                                        const QDateTime& at,
                                        const std::optional<QString>& captureFile) const;
    // Writes the entry's file; false (logged) when it could not be written. Any thread.
    static bool write(const QString& path, const Pending& pending);

    QString folder() const { return folderIn(dataFolder_); }
    Erased isErased(const ListedItem& file) const;
    void clearErasureMarks();
    std::optional<QDateTime> erasedBefore() const;
    bool recoveryUpToDate() const;
    bool mustGo(const ListedItem& file, Erased erased) const;
    std::optional<Pending> read(const QString& path) const;
    void deleteSettled(const ListedItem& file);
    void deferRecovery(const QDateTime& cutoff);
    void settleCaptureOf(const Pending& pending) const;

    QString dataFolder_;
    UserDefaults& defaults_;
    Clock& clock_;
    RecoveryStore& recovery_;
    std::function<Retention()> retention_;
    SettleCapture settleCapture_;
    PendingErasure committed_;
    std::optional<QDateTime> recoveryPendingBefore_;
};
