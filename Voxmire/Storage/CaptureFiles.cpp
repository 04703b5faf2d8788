#include "Storage/CaptureFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QThread>

#include "Platform/UserDefaults.h"
#include "Storage/PendingErasure.h"
#include "Storage/Uuid.h"
#include "Support/AppIdentity.h"
#include "Support/Async.h"
#include "Support/PrivateFiles.h"

namespace {

const QString kSettledKey = QStringLiteral("audioRecovery.settledCaptures");

bool onMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// A stored path is trusted only when it names a capture file directly in the capture
// folder, so an edited defaults file cannot make the sweep delete anything else.
bool isStoredCapturePath(const QString& path) {
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    return (suffix == QLatin1String("wav") || suffix == QLatin1String("m4a")) &&
           QDir::cleanPath(info.path()) == QDir::cleanPath(CaptureFiles::captureFolder()) &&
           CaptureFiles::parseCaptureFileName(path).has_value();
}

// The settled list lives in the user defaults, which belong to the main thread.
QSet<QString> loadSettledCaptures() {
    QSet<QString> paths;
    const QStringList stored =
        UserDefaults::standard().storedStringArray(kSettledKey).value_or(QStringList());
    for (const QString& path : stored) {
        if (isStoredCapturePath(path))
            paths.insert(path);
    }
    return paths;
}

void saveSettledCaptures(const QSet<QString>& paths) {
    storeSortedStrings(UserDefaults::standard(), kSettledKey, paths.values());
}

// What one settling found: the files now gone and the files that could not be deleted.
struct SettleOutcome {
    QStringList deleted;
    QStringList kept;
};

// Caller holds the capture lock and runs on the main thread.
void recordOutcome(const SettleOutcome& outcome) {
    QSet<QString> paths = loadSettledCaptures();
    for (const QString& path : outcome.deleted)
        paths.remove(path);
    for (const QString& path : outcome.kept)
        paths.insert(path);
    saveSettledCaptures(paths);
}

}  // namespace

QString CaptureFiles::captureFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QLatin1Char('/') + appFolderName() + QStringLiteral("/captures");
}

QString CaptureFiles::prepareCaptureFolder() {
    const QString folder = captureFolder();
    return PrivateFiles::makePrivateFolder(folder) ? folder : QString();
}

const QString& CaptureFiles::captureFilePrefix() {
    static const QString prefix = appId().endsWith(QLatin1String(".dev"))
                                      ? QStringLiteral("voxmire-dev_")
                                      : QStringLiteral("voxmire_");
    return prefix;
}

QString CaptureFiles::captureFileBaseName(const QString& mode, const QUuid& id) {
    QString name = captureFilePrefix();
    if (!mode.isEmpty())
        name += mode + QLatin1Char('_');
    return name + StorageUuid::canonical(id);
}

std::optional<CaptureFiles::ParsedName> CaptureFiles::parseCaptureFileName(const QString& path) {
    const QString base = QFileInfo(path).completeBaseName();
    if (!base.startsWith(captureFilePrefix()))
        return std::nullopt;
    const QString rest = base.mid(captureFilePrefix().size());
    const qsizetype cut = rest.indexOf(QLatin1Char('_'));
    QStringList pieces;
    for (const QString& piece :
         {cut < 0 ? rest : rest.left(cut), cut < 0 ? QString() : rest.mid(cut + 1)}) {
        if (!piece.isEmpty())
            pieces.append(piece);
    }
    if (pieces.isEmpty() || !StorageUuid::parse(pieces.last()))
        return std::nullopt;
    if (pieces.size() == 1)
        return ParsedName{std::nullopt, pieces.first()};
    return ParsedName{pieces.first(), pieces.last()};
}

QStringList CaptureFiles::captureFilesOf(const QString& base) {
    return {base + QStringLiteral(".wav"), base + QStringLiteral(".m4a")};
}

std::mutex& CaptureFiles::captureLock() {
    static std::mutex lock;
    return lock;
}

void CaptureFiles::markCaptureSettled(const QString& base) {
    SettleOutcome outcome;
    for (const QString& file : captureFilesOf(base))
        (PrivateFiles::removeFileIfPresent(file) ? outcome.deleted : outcome.kept).append(file);
    if (onMainThread()) {
        recordOutcome(outcome);
        return;
    }
    // A capture thread deletes at once and leaves the note to the main thread.
    Async::post([outcome] {
        std::lock_guard lock(captureLock());
        recordOutcome(outcome);
    });
}

void CaptureFiles::settleCapture(const QString& file) {
    const QFileInfo info(file);
    std::lock_guard lock(captureLock());
    markCaptureSettled(info.path() + QLatin1Char('/') + info.completeBaseName());
}

bool CaptureFiles::isCaptureSettled(const QString& file) {
    const QString name = QFileInfo(file).completeBaseName();
    std::lock_guard lock(captureLock());
    for (const QString& path : loadSettledCaptures()) {
        if (QFileInfo(path).completeBaseName() == name)
            return true;
    }
    return false;
}

void CaptureFiles::retrySettledDeletions() {
    QSet<QString> paths = loadSettledCaptures();
    for (auto it = paths.begin(); it != paths.end();) {
        if (PrivateFiles::removeFileIfPresent(*it))
            it = paths.erase(it);
        else
            ++it;
    }
    saveSettledCaptures(paths);
}
