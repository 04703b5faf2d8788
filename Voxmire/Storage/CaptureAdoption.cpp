#include "Storage/CaptureAdoption.h"

#include <QFileInfo>
#include <QHash>
#include <algorithm>

#include "Platform/Log.h"
#include "Storage/CaptureFiles.h"
#include "Storage/FolderListing.h"
#include "Storage/KeptTakeAudio.h"
#include "Storage/WavSizes.h"
#include "Support/PrivateFiles.h"

namespace {

// The capture files of a folder's listing: regular files of this user only, never a link,
// with the current prefix and ".wav" or ".m4a".
QList<ListedItem> captureFiles(const QList<ListedItem>& listing) {
    QList<ListedItem> found;
    for (const ListedItem& item : listing) {
        if (!item.hidden() && item.regularFile && item.ownedByUser &&
            item.name.startsWith(CaptureFiles::captureFilePrefix()) &&
            (item.name.endsWith(QLatin1String(".wav")) ||
             item.name.endsWith(QLatin1String(".m4a"))))
            found.append(item);
    }
    return found;
}

QList<ListedItem> existingCaptureFiles(const QString& baseName, const QString& folder) {
    QList<ListedItem> files;
    for (const QString& path : CaptureFiles::captureFilesOf(folder + QLatin1Char('/') + baseName)) {
        if (!PrivateFiles::fileIsMissing(path))
            files.append(describeItem(path));
    }
    return files;
}

}  // namespace

CaptureAdoption::CaptureAdoption(Dependencies dependencies) : d_(std::move(dependencies)) {}

QCoro::Task<int> CaptureAdoption::adoptOrphanedCaptures(QString folder, QDateTime now,
                                                        qint64 minimumAgeSeconds) {
    const auto listing = listFolder(folder);
    if (!listing) {
        if (!PrivateFiles::fileIsMissing(folder) && !captureScanPending_)
            captureScanPending_ = std::make_pair(folder, now);
        co_return 0;
    }
    // A take with a file old enough (or of unknown date) is adopted now, all its files with
    // it; the other takes wait for a later sweep.
    const QList<ListedItem> captures = captureFiles(*listing);
    QSet<QString> old;
    for (const ListedItem& item : captures) {
        if (!item.modified || item.modified->msecsTo(now) >= minimumAgeSeconds * 1000)
            old.insert(item.baseName());
    }
    for (const ListedItem& item : captures) {
        if (!old.contains(item.baseName()))
            deferredOrphans_.insert(item.path);
    }
    const int adopted = co_await adoptCaptures(std::move(old), std::move(folder), std::move(now));
    co_return adopted;
}

QCoro::Task<int> CaptureAdoption::adoptCaptures(QSet<QString> baseNames, QString folder,
                                                QDateTime now) {
    auto turn = co_await queue_.acquire();
    QStringList names = baseNames.values();
    names.sort();
    int adopted = 0;
    int deleted = 0;
    for (const QString& baseName : std::as_const(names)) {
        const QList<ListedItem> files = existingCaptureFiles(baseName, folder);
        if (files.isEmpty())
            continue;
        const auto wav = std::find_if(files.begin(), files.end(), [](const ListedItem& f) {
            return f.extension() == QLatin1String("wav");
        });
        const ListedItem chosen = wav != files.end() ? *wav : files.first();
        // Never copy through a link or another user's file.
        if (!chosen.regularFile || !chosen.ownedByUser)
            continue;
        if (CaptureFiles::isCaptureSettled(chosen.path)) {
            CaptureFiles::settleCapture(chosen.path);
            continue;
        }
        if (!chosen.modified) {
            for (const ListedItem& file : files)
                deferredOrphans_.insert(file.path);
            continue;
        }
        const auto parsed = CaptureFiles::parseCaptureFileName(chosen.path);
        const QString captureId = parsed ? parsed->id : baseName;
        if (d_.holds(captureId)) {
            CaptureFiles::settleCapture(chosen.path);
            continue;
        }
        if (chosen.modified->msecsTo(now) > d_.maxAgeSeconds * 1000) {
            CaptureFiles::settleCapture(chosen.path);
            ++deleted;
            continue;
        }
        if (chosen.extension() == QLatin1String("wav")) {
            // A capture killed while recording may have a header that counts none of its audio.
            auto repair = [path = chosen.path] { repairWavSizes(path); };
            co_await runOnWorker(std::move(repair));
        }
        // A named local: g++ 12 mishandles temporaries inside a co_await.
        OrphanedCapture orphan{chosen.path, *chosen.modified, parsed ? parsed->mode : std::nullopt,
                               captureId, now};
        const bool kept = co_await d_.keep(std::move(orphan));
        if (kept) {
            CaptureFiles::settleCapture(chosen.path);
            ++adopted;
        }
    }
    if (adopted > 0 || deleted > 0)
        qCInfo(lcApp).noquote() << QStringLiteral(
                                       "[audio-recovery] adopted %1 orphaned capture(s) after "
                                       "restart; deleted %2 past the retention window")
                                       .arg(adopted)
                                       .arg(deleted);
    co_return adopted;
}

QCoro::Task<> CaptureAdoption::settleRecoveredCapture(QString file, QDateTime takeTime,
                                                      bool keepAudio) {
    auto turn = co_await queue_.acquire();
    if (keepAudio && !PrivateFiles::fileIsMissing(file)) {
        QString source = file;
        QString folder = d_.dataFolder;
        co_await archiveTakeAudio(std::move(source), std::move(takeTime), std::move(folder));
    }
    // On the main thread, so that the settled list is up to date before the next adoption.
    CaptureFiles::settleCapture(file);
}

QCoro::Task<> CaptureAdoption::retry(QDateTime now) {
    QDateTime first = now;
    co_await retryDeferredOrphans(std::move(first));
    co_await retryPendingCaptureScan(std::move(now));
}

QCoro::Task<> CaptureAdoption::retryDeferredOrphans(QDateTime now) {
    if (deferredOrphans_.isEmpty())
        co_return;
    QHash<QString, QSet<QString>> readyByFolder;
    QSet<QString> waiting;
    for (const QString& path : std::as_const(deferredOrphans_)) {
        if (PrivateFiles::fileIsMissing(path))
            continue;
        if (isReadyForAdoption(path, now))
            readyByFolder[QFileInfo(path).path()].insert(QFileInfo(path).completeBaseName());
        else
            waiting.insert(path);
    }
    deferredOrphans_ = waiting;
    for (auto it = readyByFolder.begin(); it != readyByFolder.end(); ++it) {
        QSet<QString> names = it.value();
        QString folder = it.key();
        QDateTime at = now;
        co_await adoptCaptures(std::move(names), std::move(folder), std::move(at));
    }
}

QCoro::Task<> CaptureAdoption::retryPendingCaptureScan(QDateTime now) {
    if (!captureScanPending_)
        co_return;
    const auto [folder, before] = *captureScanPending_;
    const auto listing = listFolder(folder);
    if (!listing)
        co_return;
    bool dateMissing = false;
    QSet<QString> names;
    for (const ListedItem& item : captureFiles(*listing)) {
        if (!item.modified)
            dateMissing = true;
        else if (*item.modified < before)
            names.insert(item.baseName());
    }
    if (!dateMissing)
        captureScanPending_.reset();
    QString scanned = folder;
    co_await adoptCaptures(std::move(names), std::move(scanned), std::move(now));
}

bool CaptureAdoption::isReadyForAdoption(const QString& file, const QDateTime& now) const {
    const ListedItem item = describeItem(file);
    return item.modified && item.modified->msecsTo(now) >= 5000;
}
