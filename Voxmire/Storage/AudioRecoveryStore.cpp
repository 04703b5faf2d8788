#include "Storage/AudioRecoveryStore.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTextBoundaryFinder>
#include <algorithm>

#include "Platform/Log.h"
#include "Platform/UserDefaults.h"
#include "Storage/CaptureFiles.h"
#include "Storage/FolderListing.h"
#include "Storage/PendingErasure.h"
#include "Storage/PrivateCopy.h"
#include "Storage/RetainedEntries.h"
#include "Storage/StoreFile.h"
#include "Storage/StoreJson.h"
#include "Storage/Uuid.h"
#include "Support/Clock.h"
#include "Support/PrivateFiles.h"

namespace {

const QString kPendingDeletionsKey = QStringLiteral("audioRecovery.pendingDeletions");
const QString kErasedBeforeKey = QStringLiteral("audioRecovery.erasedBefore");
const QString kIndexName = QStringLiteral("audio-recovery-index.json");

std::optional<SettingsStore::TranscriptionMode> modeOf(const std::optional<QString>& word) {
    return word ? fromRawValue<SettingsStore::TranscriptionMode>(*word) : std::nullopt;
}

QString modeWord(const std::optional<SettingsStore::TranscriptionMode>& mode) {
    return mode ? rawValue(*mode) : QString();
}

}  // namespace

QString AudioRecoveryStore::Entry::menuLabel() const {
    QString label =
        audioSeconds ? QString::number(*audioSeconds) + QLatin1Char('s') : QStringLiteral("?s");
    if (intendedAppName)
        label += QStringLiteral(" · ") + *intendedAppName;
    return label + QStringLiteral(" · ") + shortOutcome(failureOutcome);
}

QString AudioRecoveryStore::Entry::shortOutcome(const QString& outcome) {
    QString text = outcome;
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        text = text.mid(colon + 1);
    text = text.trimmed();
    while (text.startsWith(QLatin1Char('.')))
        text.remove(0, 1);
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (graphemes.toNextBoundary() >= 0) {
        if (++count == 60 && graphemes.position() < text.size())
            return text.left(graphemes.position()) + QStringLiteral("…");
    }
    return text;
}

QJsonObject AudioRecoveryStore::Entry::toJson() const {
    QJsonObject object{
        {QStringLiteral("id"), StorageUuid::canonical(id)},
        {QStringLiteral("timestamp"), StoreJson::isoDate(timestamp)},
        {QStringLiteral("audioFilename"), audioFilename},
        {QStringLiteral("failureOutcome"), failureOutcome},
    };
    StoreJson::insertOptional(object, QStringLiteral("audioSeconds"), audioSeconds);
    StoreJson::insertOptional(object, QStringLiteral("intendedAppName"), intendedAppName);
    StoreJson::insertOptional(object, QStringLiteral("intendedBundle"), intendedBundle);
    if (originMode)
        object.insert(QStringLiteral("originMode"), rawValue(*originMode));
    StoreJson::insertOptional(object, QStringLiteral("sourceCapture"), sourceCapture);
    return object;
}

std::optional<AudioRecoveryStore::Entry> AudioRecoveryStore::Entry::fromJson(
    const QJsonObject& object) {
    const auto field = [&](const char* key) { return object.value(QLatin1String(key)); };
    const auto id = StoreJson::uuid(field("id"));
    const auto timestamp = StoreJson::date(field("timestamp"));
    const auto audioFilename = StoreJson::string(field("audioFilename"));
    const auto outcome = StoreJson::string(field("failureOutcome"));
    const auto seconds = StoreJson::optionalInteger(object, "audioSeconds");
    const auto appName = StoreJson::optionalString(object, "intendedAppName");
    const auto bundle = StoreJson::optionalString(object, "intendedBundle");
    const auto modeText = StoreJson::optionalString(object, "originMode");
    const auto sourceCapture = StoreJson::optionalString(object, "sourceCapture");
    if (!id || !timestamp || !audioFilename || !outcome || !seconds || !appName || !bundle ||
        !modeText || !sourceCapture)
        return std::nullopt;
    const auto mode = modeOf(*modeText);
    if (*modeText && !mode)
        return std::nullopt;
    return Entry{*id,     *timestamp, *audioFilename, *seconds,      *appName,
                 *bundle, *outcome,   mode,           *sourceCapture};
}

AudioRecoveryStore& AudioRecoveryStore::shared() {
    static AudioRecoveryStore* store =
        new AudioRecoveryStore(appDataDirectory(), UserDefaults::standard(), Clock::system());
    return *store;
}

AudioRecoveryStore::AudioRecoveryStore(QString folder, UserDefaults& defaults, Clock& clock)
    : folder_(std::move(folder)),
      defaults_(defaults),
      clock_(clock),
      adoption_({folder_, kMaxAgeSeconds,
                 [this](const QString& captureId) { return holdsCapture(captureId); },
                 [this](OrphanedCapture capture) { return keepOrphan(std::move(capture)); }}) {
    const QDateTime now = clock_.now();
    loadIndex();
    loadPendingDeletions();
    reconcileAudioFolder(now);
    pruneStore(now);
}

QString AudioRecoveryStore::audioFolder() const {
    return folder_.isEmpty() ? QString() : folder_ + QStringLiteral("/audio-recovery");
}

QString AudioRecoveryStore::indexPath() const {
    return folder_ + QLatin1Char('/') + kIndexName;
}

QCoro::Task<bool> AudioRecoveryStore::add(
    QString source, std::optional<TranscriptionMode> originMode, std::optional<qint64> audioSeconds,
    std::optional<QString> intendedAppName, std::optional<QString> intendedBundle,
    QString failureOutcome, std::optional<QDateTime> timestamp,
    std::optional<QString> sourceCapture) {
    Entry draft{QUuid(),         timestamp.value_or(QDateTime()),
                QString(),       audioSeconds,
                intendedAppName, intendedBundle,
                failureOutcome,  originMode,
                sourceCapture};
    std::optional<QDateTime> now;
    const bool kept = co_await addCopy(std::move(source), std::move(draft), std::move(now));
    co_return kept;
}

QCoro::Task<bool> AudioRecoveryStore::addCopy(QString source, Entry draft,
                                              std::optional<QDateTime> now) {
    if (folder_.isEmpty()) {
        copyFailures_.insert(source);
        co_return false;
    }
    draft.id = QUuid::createUuid();
    if (!draft.timestamp.isValid())
        draft.timestamp = QFileInfo(source).lastModified().toUTC();
    if (!draft.timestamp.isValid())
        draft.timestamp = clock_.now();
    draft.audioFilename = destinationName(source, draft.id, draft.originMode);
    QString from = source;
    QString into = audioFolder();
    QString name = draft.audioFilename;
    const QString failure =
        co_await PrivateCopy::copyOnWorker(std::move(from), std::move(into), std::move(name));
    if (!failure.isEmpty()) {
        qCCritical(lcApp).noquote() << "[audio-recovery] copy failed:" << failure;
        copyFailures_.insert(source);
        co_return false;
    }
    if (!draft.sourceCapture) {
        if (const auto parsed = CaptureFiles::parseCaptureFileName(source))
            draft.sourceCapture = parsed->id;
    }
    insertByTime(draft);
    setEntries(retained(entries_, now.value_or(clock_.now()), kLimit, kMaxAgeSeconds));
    writeIndexAndSettleDeletions();
    co_return std::any_of(entries_.begin(), entries_.end(),
                          [&](const Entry& entry) { return entry.id == draft.id; });
}

bool AudioRecoveryStore::holdsCapture(const QString& captureId) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& entry) { return entry.sourceCapture == captureId; });
}

QCoro::Task<bool> AudioRecoveryStore::keepOrphan(OrphanedCapture capture) {
    Entry draft{QUuid(),
                capture.modified,
                QString(),
                std::nullopt,
                std::nullopt,
                std::nullopt,
                QStringLiteral("recovered after a restart"),
                modeOf(capture.mode),
                capture.captureId};
    // Arguments as named locals: g++ 12 mishandles temporaries inside a co_await.
    QString from = std::move(capture.path);
    std::optional<QDateTime> at = std::move(capture.now);
    const bool kept = co_await addCopy(std::move(from), std::move(draft), std::move(at));
    co_return kept;
}

QString AudioRecoveryStore::destinationName(const QString& source, const QUuid& id,
                                            const std::optional<TranscriptionMode>& mode) const {
    QString extension = QFileInfo(source).suffix();
    if (extension.isEmpty())
        extension = QStringLiteral("m4a");
    const auto parsed = CaptureFiles::parseCaptureFileName(source);
    const auto captureId = parsed ? StorageUuid::parse(parsed->id) : std::nullopt;
    QString base = CaptureFiles::captureFileBaseName(modeWord(mode), captureId.value_or(id));
    if (!PrivateFiles::fileIsMissing(audioFolder() + QLatin1Char('/') + base + QLatin1Char('.') +
                                     extension))
        base = CaptureFiles::captureFileBaseName(modeWord(mode), id);
    return base + QLatin1Char('.') + extension;
}

void AudioRecoveryStore::insertByTime(const Entry& entry) {
    const auto position = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return e.timestamp <= entry.timestamp;
    });
    entries_.insert(position, entry);
}

void AudioRecoveryStore::remove(const QUuid& id) {
    QList<Entry> kept = entries_;
    kept.removeIf([&](const Entry& entry) { return entry.id == id; });
    if (kept.size() == entries_.size())
        return;
    setEntries(std::move(kept));
    writeIndexAndSettleDeletions();
}

void AudioRecoveryStore::clearAll() {
    setEntries({});
    if (!folder_.isEmpty()) {
        if (const auto listing = listFolder(audioFolder())) {
            for (const ListedItem& item : *listing)
                filesToDelete_.insert(item.name);
            writeIndexAndSettleDeletions();
            return;
        }
        if (!PrivateFiles::fileIsMissing(audioFolder()))
            defaults_.set(kErasedBeforeKey, clock_.now());
    }
    writeIndexAndSettleDeletions();
}

QCoro::Task<> AudioRecoveryStore::prune(QDateTime now) {
    pruneStore(now);
    co_await adoption_.retry(std::move(now));
}

void AudioRecoveryStore::pruneStore(const QDateTime& now) {
    if (indexUnread_)
        loadIndex();
    if (audioFolderUnlisted_ && !indexUnread_)
        reconcileAudioFolder(now);
    const RetainedEntries rule{kMaxAgeSeconds, kLimit};
    if (auto kept = rule.prune(entries_, now, indexOutOfDate_ || !filesToDelete_.isEmpty())) {
        setEntries(std::move(*kept));
        writeIndexAndSettleDeletions();
    }
    if (!indexUnread_)
        sweepAudioFolder(now.addSecs(-kMaxAgeSeconds));
    std::lock_guard lock(CaptureFiles::captureLock());
    CaptureFiles::retrySettledDeletions();
}

std::optional<QString> AudioRecoveryStore::audioURL(const Entry& entry) const {
    if (folder_.isEmpty() || !isPlainFileName(entry.audioFilename))
        return std::nullopt;
    const QString path = audioFolder() + QLatin1Char('/') + entry.audioFilename;
    if (PrivateFiles::fileIsMissing(path))
        return std::nullopt;
    return path;
}

QList<AudioRecoveryStore::Entry> AudioRecoveryStore::retained(QList<Entry> entries,
                                                              const QDateTime& now, int limit,
                                                              qint64 maxAgeSeconds) {
    return RetainedEntries{maxAgeSeconds, limit}.of(std::move(entries), now);
}

void AudioRecoveryStore::setEntries(QList<Entry> entries) {
    QSet<QString> kept;
    for (const Entry& entry : entries)
        kept.insert(entry.audioFilename);
    for (const Entry& entry : std::as_const(entries_)) {
        if (!kept.contains(entry.audioFilename))
            filesToDelete_.insert(entry.audioFilename);
    }
    entries_ = std::move(entries);
    emit entriesChanged();
}

void AudioRecoveryStore::loadIndex() {
    if (folder_.isEmpty())
        return;
    if (PrivateFiles::fileIsMissing(indexPath())) {
        indexUnread_ = false;
        return;
    }
    QFile file(indexPath());
    if (!file.open(QIODevice::ReadOnly)) {
        indexUnread_ = true;
        return;
    }
    const QByteArray bytes = file.readAll();
    indexUnread_ = false;
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    auto decoded =
        document.isArray() ? StoreFile::decodeEntries<Entry>(document.array()) : std::nullopt;
    if (!decoded) {
        const QString aside = PrivateFiles::moveAside(indexPath(), clock_.now());
        if (aside.isEmpty()) {
            // Never overwrite what cannot be kept aside.
            indexUnread_ = true;
            return;
        }
        qCWarning(lcApp).noquote()
            << "[audio-recovery]" << kIndexName << "could not be decoded; kept as"
            << QFileInfo(aside).fileName();
        if (!entries_.isEmpty())
            indexOutOfDate_ = true;
        return;
    }
    decoded->removeIf([&](const Entry& entry) {
        if (isPlainFileName(entry.audioFilename))
            return filesToDelete_.contains(entry.audioFilename);
        qCWarning(lcApp).noquote()
            << "[audio-recovery] dropped an index entry naming" << entry.audioFilename;
        indexOutOfDate_ = true;
        return true;
    });
    QSet<QString> names;
    for (const Entry& entry : std::as_const(*decoded))
        names.insert(entry.audioFilename);
    QList<Entry> merged = *decoded;
    for (const Entry& entry : std::as_const(entries_)) {
        if (!names.contains(entry.audioFilename)) {
            merged.append(entry);
            indexOutOfDate_ = true;
        }
    }
    std::stable_sort(merged.begin(), merged.end(),
                     [](const Entry& a, const Entry& b) { return a.timestamp > b.timestamp; });
    entries_ = std::move(merged);
    emit entriesChanged();
}

bool AudioRecoveryStore::writeIndex() {
    if (folder_.isEmpty())
        return false;
    QJsonArray array;
    for (const Entry& entry : std::as_const(entries_))
        array.append(entry.toJson());
    if (!PrivateFiles::writeAtomically(indexPath(),
                                       QJsonDocument(array).toJson(QJsonDocument::Compact))) {
        indexOutOfDate_ = true;
        qCCritical(lcApp).noquote() << "[audio-recovery] index write failed:"
                                    << QStringLiteral("could not write %1").arg(indexPath());
        return false;
    }
    indexOutOfDate_ = false;
    return true;
}

void AudioRecoveryStore::loadPendingDeletions() {
    const QStringList stored =
        defaults_.storedStringArray(kPendingDeletionsKey).value_or(QStringList());
    for (const QString& name : stored) {
        if (isPlainFileName(name))
            filesToDelete_.insert(name);
        else
            qCWarning(lcApp).noquote()
                << "[audio-recovery] ignored an owed deletion naming" << name;
    }
    const qsizetype before = entries_.size();
    entries_.removeIf(
        [&](const Entry& entry) { return filesToDelete_.contains(entry.audioFilename); });
    if (entries_.size() != before) {
        indexOutOfDate_ = true;
        emit entriesChanged();
    }
}

void AudioRecoveryStore::savePendingDeletions() {
    storeSortedStrings(defaults_, kPendingDeletionsKey, filesToDelete_.values());
}

void AudioRecoveryStore::deleteQueuedFiles() {
    if (folder_.isEmpty())
        return;
    for (auto it = filesToDelete_.begin(); it != filesToDelete_.end();) {
        if (isPlainFileName(*it) &&
            PrivateFiles::removeFileIfPresent(audioFolder() + QLatin1Char('/') + *it))
            it = filesToDelete_.erase(it);
        else
            ++it;
    }
    savePendingDeletions();
}

void AudioRecoveryStore::writeIndexAndSettleDeletions() {
    savePendingDeletions();
    if (!indexUnread_ && writeIndex())
        deleteQueuedFiles();
}

void AudioRecoveryStore::reconcileAudioFolder(const QDateTime& now) {
    if (folder_.isEmpty())
        return;
    const auto listing = listFolder(audioFolder());
    if (!listing) {
        audioFolderUnlisted_ = !PrivateFiles::fileIsMissing(audioFolder());
        return;
    }
    audioFolderUnlisted_ = false;
    QSet<QString> known = filesToDelete_;
    for (const Entry& entry : std::as_const(entries_))
        known.insert(entry.audioFilename);
    const QDateTime cutoff = now.addSecs(-kMaxAgeSeconds);
    const auto mark = erasedBefore();
    for (const ListedItem& item : *listing) {
        // Only finished regular files are taken in; a copy in progress or a link never is.
        if (known.contains(item.name) || !item.regularFile || PrivateCopy::isPartialName(item.name))
            continue;
        if (!item.modified) {
            audioFolderUnlisted_ = true;
            continue;
        }
        if (*item.modified < cutoff)
            continue;
        if (mark && *item.modified <= *mark) {
            filesToDelete_.insert(item.name);
            continue;
        }
        const auto parsed = CaptureFiles::parseCaptureFileName(item.name);
        insertByTime(Entry{QUuid::createUuid(), *item.modified, item.name, std::nullopt,
                           std::nullopt, std::nullopt,
                           QStringLiteral("found again after a restart"),
                           parsed ? modeOf(parsed->mode) : std::nullopt,
                           parsed ? std::optional<QString>(parsed->id) : std::nullopt});
        indexOutOfDate_ = true;
        emit entriesChanged();
    }
}

void AudioRecoveryStore::sweepAudioFolder(const QDateTime& before) {
    if (folder_.isEmpty())
        return;
    const auto listing = listFolder(audioFolder());
    if (!listing) {
        if (PrivateFiles::fileIsMissing(audioFolder()) && defaults_.contains(kErasedBeforeKey))
            defaults_.remove(kErasedBeforeKey);
        return;
    }
    QSet<QString> known = filesToDelete_;
    for (const Entry& entry : std::as_const(entries_))
        known.insert(entry.audioFilename);
    const auto mark = erasedBefore();
    bool doubt = false;
    for (const ListedItem& item : *listing) {
        if (known.contains(item.name))
            continue;
        if (!item.modified) {
            doubt = doubt || mark.has_value();
        } else if (mark && *item.modified <= *mark) {
            doubt = !PrivateFiles::removeFileIfPresent(item.path) || doubt;
        } else if (*item.modified < before) {
            PrivateFiles::removeFileIfPresent(item.path);
        }
    }
    if (mark && !doubt)
        defaults_.remove(kErasedBeforeKey);
}

std::optional<QDateTime> AudioRecoveryStore::erasedBefore() const {
    const QVariant mark = defaults_.object(kErasedBeforeKey);
    if (mark.metaType().id() != QMetaType::QDateTime || !mark.toDateTime().isValid())
        return std::nullopt;
    return mark.toDateTime();
}
