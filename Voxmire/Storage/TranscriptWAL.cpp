#include "Storage/TranscriptWAL.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <algorithm>
#include <cmath>

#include "Platform/Log.h"
#include "Platform/UserDefaults.h"
#include "Storage/AudioRecoveryStore.h"
#include "Storage/CaptureFiles.h"
#include "Storage/FolderListing.h"
#include "Storage/RecoveryStore.h"
#include "Storage/StoreJson.h"
#include "Storage/Uuid.h"
#include "Support/Clock.h"
#include "Support/PrivateFiles.h"

namespace {

const QString kErasedBeforeKey = QStringLiteral("transcriptWAL.erasedBefore");
// 2001-01-01 00:00:00 UTC, the origin of the dates in the log's files.
constexpr qint64 kReferenceMs = 978307200000;
constexpr double kMaxMs = 9.0e15;

// The entries of a listing: regular, visible files whose extension is exactly "json".
QList<ListedItem> logFiles(const QList<ListedItem>& items) {
    QList<ListedItem> files;
    for (const ListedItem& item : items) {
        if (!item.hidden() && item.regularFile && item.extension() == QLatin1String("json"))
            files.append(item);
    }
    return files;
}

}  // namespace

QJsonObject TranscriptWAL::Pending::toJson() const {
    QJsonObject object{
        {QStringLiteral("id"), id},
        {QStringLiteral("text"), text},
        {QStringLiteral("timestamp"),
         double(timestamp.toMSecsSinceEpoch() - kReferenceMs) / 1000.0},
    };
    StoreJson::insertOptional(object, QStringLiteral("intendedAppName"), intendedAppName);
    StoreJson::insertOptional(object, QStringLiteral("intendedBundle"), intendedBundle);
    StoreJson::insertOptional(object, QStringLiteral("captureFile"), captureFile);
    return object;
}

std::optional<TranscriptWAL::Pending> TranscriptWAL::Pending::fromJson(const QJsonObject& object) {
    const auto id = StoreJson::string(object.value(QLatin1String("id")));
    const auto text = StoreJson::string(object.value(QLatin1String("text")));
    const QJsonValue seconds = object.value(QLatin1String("timestamp"));
    const auto appName = StoreJson::optionalString(object, "intendedAppName");
    const auto bundle = StoreJson::optionalString(object, "intendedBundle");
    const auto capture = StoreJson::optionalString(object, "captureFile");
    // A time whose milliseconds do not fit a date (hundreds of thousands of years away, or
    // not a number) is as damaged as a missing one.
    const double ms = seconds.toDouble() * 1000.0;
    if (!id || !text || !seconds.isDouble() || !std::isfinite(ms) || std::abs(ms) > kMaxMs ||
        !appName || !bundle || !capture)
        return std::nullopt;
    const QDateTime timestamp =
        QDateTime::fromMSecsSinceEpoch(kReferenceMs + qRound64(ms), Qt::UTC);
    return Pending{*id, *text, *appName, *bundle, timestamp, *capture};
}

TranscriptWAL& TranscriptWAL::shared() {
    static TranscriptWAL* log = new TranscriptWAL(
        appDataDirectory(), UserDefaults::standard(), Clock::system(), RecoveryStore::shared(),
        [] { return SettingsStore::shared().recoveryRetention(); },
        [](const QString& captureFile, const QDateTime& takeTime) {
            AudioRecoveryStore::shared().adoption().settleRecoveredCapture(
                captureFile, takeTime, SettingsStore::shared().keepTakeAudio());
        });
    return *log;
}

TranscriptWAL::TranscriptWAL(QString dataFolder, UserDefaults& defaults, Clock& clock,
                             RecoveryStore& recovery, std::function<Retention()> retention,
                             SettleCapture settleCapture)
    : dataFolder_(std::move(dataFolder)),
      defaults_(defaults),
      clock_(clock),
      recovery_(recovery),
      retention_(std::move(retention)),
      settleCapture_(std::move(settleCapture)),
      committed_(committedKey(), defaults) {}

QString TranscriptWAL::folderIn(const QString& dataFolder) {
    return dataFolder.isEmpty() ? QString() : dataFolder + QStringLiteral("/transcript-wal");
}

QString TranscriptWAL::fileIn(const QString& dataFolder, const QUuid& id) {
    return dataFolder.isEmpty() ? QString()
                                : folderIn(dataFolder) + QLatin1Char('/') +
                                      StorageUuid::canonical(id) + QStringLiteral(".json");
}

std::optional<TranscriptWAL::Pending> TranscriptWAL::pendingEntry(
    const QString& text, const std::optional<QString>& intendedAppName,
    const std::optional<QString>& intendedBundle, const QDateTime& at,
    const std::optional<QString>& captureFile) const {
    if (retention_() == Retention::off || text.trimmed().isEmpty() || dataFolder_.isEmpty())
        return std::nullopt;
    const QString name = captureFile ? QFileInfo(*captureFile).fileName() : QString();
    const auto captureName = name.isEmpty() ? std::nullopt : std::optional(name);
    return Pending{StorageUuid::canonical(QUuid::createUuid()),
                   text,
                   intendedAppName,
                   intendedBundle,
                   at,
                   captureName};
}

bool TranscriptWAL::write(const QString& path, const Pending& pending) {
    if (PrivateFiles::writeAtomically(
            path, QJsonDocument(pending.toJson()).toJson(QJsonDocument::Compact)))
        return true;
    qCCritical(lcApp).noquote() << "[wal] begin failed:"
                                << QStringLiteral("could not write %1").arg(path);
    return false;
}

std::optional<QString> TranscriptWAL::begin(const QString& text,
                                            const std::optional<QString>& intendedAppName,
                                            const std::optional<QString>& intendedBundle,
                                            const QDateTime& at,
                                            const std::optional<QString>& captureFile) {
    const auto pending = pendingEntry(text, intendedAppName, intendedBundle, at, captureFile);
    if (!pending || !write(fileIn(dataFolder_, QUuid(pending->id)), *pending))
        return std::nullopt;
    return pending->id;
}

std::optional<TranscriptWAL::Writing> TranscriptWAL::beginWriting(
    const QString& text, const std::optional<QString>& intendedAppName,
    const std::optional<QString>& intendedBundle, const QDateTime& at,
    const std::optional<QString>& captureFile) {
    auto pending = pendingEntry(text, intendedAppName, intendedBundle, at, captureFile);
    if (!pending)
        return std::nullopt;
    Writing writing{pending->id, {}};
    QThreadPool::globalInstance()->start(
        [written = writing.written, path = fileIn(dataFolder_, QUuid(pending->id)),
         pending = std::move(*pending)]() mutable { written.set(write(path, pending)); });
    return writing;
}

void TranscriptWAL::commit(const std::optional<QString>& id) {
    // Only an id that is a UUID names a file, so no caller can reach outside the folder.
    const auto uuid = id ? StorageUuid::parse(*id) : std::nullopt;
    if (!uuid || dataFolder_.isEmpty())
        return;
    if (recovery_.names(*uuid) && !recoveryUpToDate())
        return;
    if (!PrivateFiles::removeFileIfPresent(fileIn(dataFolder_, *uuid)))
        committed_.recordErasedIDs({*uuid});
}

int TranscriptWAL::recoverOrphanedTranscripts(const std::optional<QDateTime>& before) {
    if (dataFolder_.isEmpty())
        return 0;
    const QDateTime cutoff = before.value_or(clock_.now());
    const auto listing = listFolder(folder());
    if (!listing) {
        if (!PrivateFiles::fileIsMissing(folder()))
            deferRecovery(cutoff);
        return 0;
    }
    if (recovery_.fileUnread()) {
        deferRecovery(cutoff);
        return 0;
    }
    bool undecided = false;
    QList<ListedItem> candidates;
    for (const ListedItem& file : logFiles(*listing)) {
        if (!before)
            candidates.append(file);
        else if (!file.modified)
            undecided = true;
        else if (*file.modified < *before)
            candidates.append(file);
    }
    int count = 0;
    if (retention_() == Retention::off) {
        bool failed = false;
        for (const ListedItem& file : candidates)
            failed = !PrivateFiles::removeFileIfPresent(file.path) || failed;
        if (failed)
            defaults_.set(kErasedBeforeKey, clock_.now());
    } else {
        // Oldest first; an unknown date counts as the earliest.
        std::stable_sort(
            candidates.begin(), candidates.end(),
            [](const ListedItem& a, const ListedItem& b) { return a.modified < b.modified; });
        for (const ListedItem& file : candidates) {
            const Erased erased = isErased(file);
            if (erased == Erased::undecided) {
                undecided = true;
                continue;
            }
            if (erased == Erased::yes) {
                PrivateFiles::removeFileIfPresent(file.path);
                continue;
            }
            const auto pending = read(file.path);
            if (!pending)
                continue;
            const auto uuid = StorageUuid::parse(file.baseName());
            if (!uuid || !recovery_.names(*uuid)) {
                // Only what the recovery store kept is counted (a blank text or one past the
                // window is not).
                if (recovery_.record(pending->text, pending->intendedAppName,
                                     pending->intendedBundle,
                                     RecoveryStore::Reason::completionError, file.baseName(),
                                     pending->timestamp))
                    ++count;
            }
            settleCaptureOf(*pending);
            deleteSettled(file);
        }
    }
    if (count > 0)
        qCInfo(lcApp).noquote()
            << QStringLiteral("[wal] recovered %1 orphaned transcript(s) from a prior crash/quit")
                   .arg(count);
    if (undecided)
        deferRecovery(cutoff);
    else
        recoveryPendingBefore_.reset();
    return count;
}

void TranscriptWAL::prune(const QDateTime& now) {
    if (recoveryPendingBefore_)
        recoverOrphanedTranscripts(*recoveryPendingBefore_);
    if (dataFolder_.isEmpty())
        return;
    if (PrivateFiles::fileIsMissing(folder())) {
        clearErasureMarks();
        return;
    }
    const auto listing = listFolder(folder());
    if (!listing)
        return;
    if (std::all_of(listing->begin(), listing->end(),
                    [](const ListedItem& item) { return item.hidden(); })) {
        clearErasureMarks();
        return;
    }
    const Retention retention = retention_();
    const auto window = RecoveryStore::windowSeconds(retention);
    bool owed = false;
    for (const ListedItem& file : logFiles(*listing)) {
        const auto pending = read(file.path);
        const std::optional<QDateTime> age = pending ? pending->timestamp : file.modified;
        const Erased erased = isErased(file);
        const bool must = mustGo(file, erased);
        const bool expired = age && window && age->secsTo(now) > *window;
        const bool remove = retention == Retention::off || must || expired;
        if (remove && PrivateFiles::removeFileIfPresent(file.path))
            continue;
        if ((remove && must) || erased == Erased::undecided)
            owed = true;
    }
    if (!owed)
        clearErasureMarks();
}

int TranscriptWAL::eraseAll(const QDateTime& now) {
    if (dataFolder_.isEmpty() || PrivateFiles::fileIsMissing(folder()))
        return 0;
    const auto listing = listFolder(folder());
    bool incomplete = !listing;
    int count = 0;
    for (const ListedItem& file : logFiles(listing.value_or(QList<ListedItem>()))) {
        if (PrivateFiles::removeFileIfPresent(file.path))
            ++count;
        else
            incomplete = true;
    }
    if (incomplete)
        defaults_.set(kErasedBeforeKey, now);
    else
        clearErasureMarks();
    return count;
}

TranscriptWAL::Erased TranscriptWAL::isErased(const ListedItem& file) const {
    const QString name = file.baseName();
    for (const QUuid& id : committed_.pendingIDs()) {
        if (StorageUuid::canonical(id) == name)
            return Erased::yes;
    }
    const auto mark = erasedBefore();
    if (!mark)
        return Erased::no;
    if (!file.modified)
        return Erased::undecided;
    return *file.modified <= *mark ? Erased::yes : Erased::no;
}

void TranscriptWAL::clearErasureMarks() {
    committed_.clear();
    if (defaults_.contains(kErasedBeforeKey))
        defaults_.remove(kErasedBeforeKey);
}

std::optional<QDateTime> TranscriptWAL::erasedBefore() const {
    const QVariant mark = defaults_.object(kErasedBeforeKey);
    if (mark.metaType().id() != QMetaType::QDateTime || !mark.toDateTime().isValid())
        return std::nullopt;
    return mark.toDateTime();
}

bool TranscriptWAL::recoveryUpToDate() const {
    return !recovery_.diskOutOfDate() && !recovery_.fileUnread();
}

bool TranscriptWAL::mustGo(const ListedItem& file, Erased erased) const {
    if (erased == Erased::yes)
        return true;
    const auto uuid = StorageUuid::parse(file.baseName());
    return uuid && recoveryUpToDate() && recovery_.names(*uuid);
}

std::optional<TranscriptWAL::Pending> TranscriptWAL::read(const QString& path) const {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    return document.isObject() ? Pending::fromJson(document.object()) : std::nullopt;
}

void TranscriptWAL::deleteSettled(const ListedItem& file) {
    if (!recoveryUpToDate() || PrivateFiles::removeFileIfPresent(file.path))
        return;
    if (const auto uuid = StorageUuid::parse(file.baseName()))
        committed_.recordErasedIDs({*uuid});
}

void TranscriptWAL::settleCaptureOf(const Pending& pending) const {
    if (!pending.captureFile || !settleCapture_)
        return;
    // The name comes from a file on disk: only a capture file name, taken in the capture
    // folder, is ever settled.
    const QString& name = *pending.captureFile;
    const QString suffix = QFileInfo(name).suffix();
    if (QFileInfo(name).fileName() != name || !CaptureFiles::parseCaptureFileName(name) ||
        (suffix != QLatin1String("wav") && suffix != QLatin1String("m4a")))
        return;
    settleCapture_(CaptureFiles::captureFolder() + QLatin1Char('/') + name, pending.timestamp);
}

void TranscriptWAL::deferRecovery(const QDateTime& cutoff) {
    if (!recoveryPendingBefore_)
        recoveryPendingBefore_ = cutoff;
}
