#include "Storage/LocalDataInventory.h"

#include <sys/stat.h>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include "Storage/AudioRecoveryStore.h"
#include "Storage/AuditLog.h"
#include "Storage/FolderListing.h"
#include "Storage/KeptTakeAudio.h"
#include "Storage/RecoveryStore.h"
#include "Storage/TranscriptWAL.h"
#include "Support/ByteCountFormat.h"
#include "Support/PrivateFiles.h"

namespace LocalDataInventory {

namespace {

qint64 sizeOfItem(const QString& path) {
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    return info.st_size;
}

// The store files whose damaged copies were set aside beside them.
const QStringList& setAsideStems() {
    static const QStringList stems = {QStringLiteral("audit-log.json.unreadable-"),
                                      QStringLiteral("recovery.json.unreadable-"),
                                      QStringLiteral("audio-recovery-index.json.unreadable-")};
    return stems;
}

}  // namespace

const QList<Kind>& rowKinds() {
    static const QList<Kind> kinds = {Kind::auditLog, Kind::audioRecovery, Kind::takeAudio,
                                      Kind::dictationRecovery};
    return kinds;
}

QString summaryText(qint64 count, qint64 bytes, const QString& singular,
                    const std::optional<QString>& plural) {
    if (count == 0 && bytes <= 0)
        return QStringLiteral("Empty");
    const QString noun = count == 1 ? singular : plural.value_or(singular + QLatin1Char('s'));
    const QString items = QLocale().toString(count) + QLatin1Char(' ') + noun;
    if (bytes <= 0)
        return items;
    if (count == 0)
        return formatByteCount(bytes);
    return items + QStringLiteral(" · ") + formatByteCount(bytes);
}

qint64 byteSize(const std::optional<QString>& path) {
    if (!path || PrivateFiles::fileIsMissing(*path))
        return 0;
    if (!QFileInfo(*path).isDir() || QFileInfo(*path).isSymLink())
        return sizeOfItem(*path);
    qint64 total = 0;
    QDirIterator items(*path, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    while (items.hasNext())
        total += sizeOfItem(items.next());
    return total;
}

std::optional<QString> location(Kind kind, const QString& dataFolder) {
    if (dataFolder.isEmpty())
        return std::nullopt;
    switch (kind) {
        case Kind::auditLog:
            return dataFolder + QStringLiteral("/audit-log.json");
        case Kind::dictationRecovery:
            return dataFolder + QStringLiteral("/recovery.json");
        case Kind::audioRecovery:
            return dataFolder + QStringLiteral("/audio-recovery");
        case Kind::takeAudio:
            return dataFolder + QStringLiteral("/take-audio");
        case Kind::transcriptWAL:
            return TranscriptWAL::folderIn(dataFolder);
        case Kind::model:
            break;
    }
    return std::nullopt;
}

void eraseAll(AuditLog& auditLog, AudioRecoveryStore& audioRecovery, RecoveryStore& recovery,
              TranscriptWAL& wal, const QString& dataFolder, const QDateTime& now) {
    auditLog.clearAll();
    audioRecovery.clearAll();
    recovery.clearAll();
    deleteKeptTakes(dataFolder);
    wal.eraseAll(now);
    if (dataFolder.isEmpty())
        return;
    // Only plain files directly in the data folder, named after a store file.
    for (const ListedItem& item : listFolder(dataFolder).value_or(QList<ListedItem>())) {
        const bool setAside =
            std::any_of(setAsideStems().begin(), setAsideStems().end(),
                        [&](const QString& stem) { return item.name.startsWith(stem); });
        if (setAside && item.regularFile)
            PrivateFiles::removeFileIfPresent(item.path);
    }
}

}  // namespace LocalDataInventory

LocalDataInventoryRow LocalDataInventoryRow::make(LocalDataInventory::Kind kind, qint64 count,
                                                  qint64 bytes, bool cloudService) {
    using LocalDataInventory::Kind;
    LocalDataInventoryRow row{kind, {}, {}, {}, count == 0};
    switch (kind) {
        case Kind::auditLog:
            row.title = QStringLiteral("Dictation history & audit log");
            row.detail = cloudService ? QStringLiteral(
                                            "Dictation transcripts, and the network calls the "
                                            "log records.")
                                      : QStringLiteral("Dictation transcripts.");
            row.summaryText = LocalDataInventory::summaryText(count, bytes, QStringLiteral("entry"),
                                                              QStringLiteral("entries"));
            break;
        case Kind::audioRecovery:
            row.title = QStringLiteral("Saved audio from failed takes");
            row.detail = QStringLiteral(
                "Kept so a dictation that couldn't be transcribed isn't lost. Deleted after 7 "
                "days; at most the 20 most recent are kept.");
            row.summaryText = LocalDataInventory::summaryText(count, bytes, QStringLiteral("take"));
            break;
        case Kind::takeAudio:
            row.title = QStringLiteral("Audio of recent dictations");
            row.detail =
                QStringLiteral("Only while “Keep the audio of my last %1 dictations” is on, below.")
                    .arg(kKeptTakeLimit);
            row.summaryText = LocalDataInventory::summaryText(count, bytes, QStringLiteral("take"));
            break;
        case Kind::dictationRecovery:
            row.title = QStringLiteral("Recovered text");
            row.detail =
                QStringLiteral("Transcripts that couldn't be typed into the app you were using.");
            row.summaryText =
                LocalDataInventory::summaryText(count, bytes, QStringLiteral("dictation"));
            break;
        case Kind::transcriptWAL:
        case Kind::model:
            break;
    }
    return row;
}
