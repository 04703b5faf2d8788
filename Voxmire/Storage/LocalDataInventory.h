#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

#include "Support/RawEnum.h"

class AuditLog;
class AudioRecoveryStore;
class RecoveryStore;
class TranscriptWAL;

// What the settings window lists under "Stored on this computer": the kinds of local data,
// their rows, a one-line summary of count and size, and the size measurement.
namespace LocalDataInventory {

enum class Kind { auditLog, dictationRecovery, audioRecovery, takeAudio, transcriptWAL, model };

// The kinds that have a row, in the order the settings window lists them.
const QList<Kind>& rowKinds();

// "Empty", "1 entry", "3 takes · 2.1 MB" or the size alone.
QString summaryText(qint64 count, qint64 bytes, const QString& singular,
                    const std::optional<QString>& plural = std::nullopt);

// The bytes a file or folder holds (hidden files and what cannot be read count 0).
qint64 byteSize(const std::optional<QString>& path);

// The file or folder that holds a kind's data; none without a data folder or for a kind
// that is not kept there.
std::optional<QString> location(Kind kind, const QString& dataFolder);

// "Erase all data": clears the audit log, the saved audio, the recovered texts, the kept
// take audio and the write-ahead log, in that order, and deletes the copies of damaged
// store files that were set aside. Sign-in, settings, vocabulary and the model are kept.
void eraseAll(AuditLog& auditLog, AudioRecoveryStore& audioRecovery, RecoveryStore& recovery,
              TranscriptWAL& wal, const QString& dataFolder, const QDateTime& now);

}  // namespace LocalDataInventory

struct LocalDataInventoryRow {
    LocalDataInventory::Kind id;
    QString title;
    QString detail;
    QString summaryText;
    bool isEmpty = true;

    // The row of a kind that has one, for `count` items taking `bytes`.
    // `cloudService`: whether this build has a transcription service whose calls the audit
    // log records.
    static LocalDataInventoryRow make(LocalDataInventory::Kind kind, qint64 count, qint64 bytes,
                                      bool cloudService = true);
};

template <>
struct RawEnumTokens<LocalDataInventory::Kind> {
    using E = LocalDataInventory::Kind;
    static constexpr std::array<std::pair<E, const char*>, 6> tokens{
        {{E::auditLog, "auditLog"},
         {E::dictationRecovery, "dictationRecovery"},
         {E::audioRecovery, "audioRecovery"},
         {E::takeAudio, "takeAudio"},
         {E::transcriptWAL, "transcriptWAL"},
         {E::model, "model"}}};
};
