#include "Transcription/ModelDownloader.h"

#include <sys/stat.h>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStorageInfo>

#include "Platform/Log.h"
#include "Platform/Speech/ModelLoadMark.h"
#include "Platform/UserDefaults.h"
#include "Support/ByteCountFormat.h"
#include "Transcription/LocalTranscriptionClient.h"

namespace {

QByteArray sha256Of(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return hash.result().toHex();
}

// The marker holds the verified checksum and size; the model counts as installed only
// while the file beside it still has that size.
QByteArray markerText(const QByteArray& sha256, qint64 size) {
    return sha256 + ' ' + QByteArray::number(size) + '\n';
}

bool markerMatches(const QString& markerPath, const QString& modelPath) {
    QFile marker(markerPath);
    if (!marker.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> fields = marker.read(200).trimmed().split(' ');
    return fields.size() == 2 && fields[0].size() == 64 &&
           fields[1].toLongLong() == QFileInfo(modelPath).size();
}

// The installed file with its marker and the mark a load that ended the process left on it,
// which holds for that file only.
void removeModelFiles(const QDir& folder, const ModelSource& source) {
    const QString model = folder.filePath(source.fileName());
    QFile::remove(folder.filePath(ModelDownloader::markerName(source)));
    QFile::remove(ModelLoadMark::pathOf(model));
    QFile::remove(model);
}

QString partialPathIn(const QString& folder, const ModelSource& source) {
    return QDir(folder).filePath(source.fileName() + QStringLiteral(".part"));
}

}  // namespace

ModelDownloader::ModelDownloader(Dependencies dependencies, QObject* parent)
    : QObject(parent), d_(std::move(dependencies)) {}

ModelDownloader::~ModelDownloader() {
    if (running_)
        running_->cancel();
}

ModelDownloader& ModelDownloader::shared() {
    static ModelHubClient hub(HttpTransport::shared());
    static ModelDownloader downloader(Dependencies{
        .hub = hub,
        .warmUp = LocalTranscriptionClient::shared(),
        .source = [] { return ModelSource::fromDefaults(UserDefaults::standard()); },
    });
    return downloader;
}

QString ModelDownloader::defaultModelsRoot() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("Voxmire/Models"));
}

QString ModelDownloader::modelFolder(const QString& modelsRoot, const ModelSource& source) {
    return QDir(modelsRoot)
        .filePath(QStringLiteral("models/%1/%2").arg(source.repositoryID, source.variantName));
}

std::optional<QString> ModelDownloader::installedModelFolder(const QString& modelsRoot,
                                                             const ModelSource& source) {
    const QString folder = modelFolder(modelsRoot, source);
    const QDir dir(folder);
    const QString model = dir.filePath(source.fileName());
    if (!QFileInfo(model).isFile() || !markerMatches(dir.filePath(markerName(source)), model))
        return std::nullopt;
    return folder;
}

std::optional<QString> ModelDownloader::installedModelFolder() const {
    return installedModelFolder(d_.modelsRoot, source());
}

std::optional<QString> ModelDownloader::installedModelFile() const {
    const ModelSource current = source();
    const auto folder = installedModelFolder(d_.modelsRoot, current);
    if (!folder)
        return std::nullopt;
    return QDir(*folder).filePath(current.fileName());
}

Result<qint64, QString> ModelDownloader::availableDiskSpace(const QString& path) {
    const QStorageInfo storage(path);
    if (!storage.isValid() || !storage.isReady())
        return fail(QStringLiteral("the free space of %1 can't be read").arg(path));
    return storage.bytesAvailable();
}

qint64 ModelDownloader::folderSize(const QString& folder) {
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        struct stat info {};
        if (::stat(QFile::encodeName(it.next()).constData(), &info) == 0 && S_ISREG(info.st_mode))
            total += qint64(info.st_blocks) * 512;  // allocated bytes, not the logical length
    }
    return total;
}

void ModelDownloader::setState(DownloadState state) {
    const bool changed = !(state == state_);
    state_ = std::move(state);
    if (changed)
        emit stateChanged(state_);
    preloadModelIfReady();
}

void ModelDownloader::preloadModelIfReady() {
    if (state_.kind != DownloadState::Kind::ready || didPrefetchAccess_)
        return;
    didPrefetchAccess_ = true;
    LocalTranscriber* client = &d_.warmUp;
    startTask([client]() -> QCoro::Task<> {
        co_await client->acquireGate();
        co_await client->ensureLoaded();
        client->releaseGate();
    });
}

QCoro::Task<> ModelDownloader::download() {
    // `running_` also covers the listing read while the state says checkingDiskSpace.
    if (state_.kind == DownloadState::Kind::downloading ||
        state_.kind == DownloadState::Kind::verifying || running_)
        co_return;
    CancelToken cancel;
    running_ = cancel;
    co_await runDownload(source(), cancel);
    // A cancelled attempt was already forgotten, and a newer one may be running.
    if (!cancel.isCancelled())
        running_.reset();
}

void ModelDownloader::cancel() {
    if (!running_)
        return;
    running_->cancel();
    running_.reset();
    setState(DownloadState::idle());
}

void ModelDownloader::deleteModel() {
    cancel();
    QDir(modelFolder()).removeRecursively();
    didPrefetchAccess_ = false;
    setState(DownloadState::idle());
}

void ModelDownloader::discardDamagedModel() {
    if (running_)
        return;
    const ModelSource current = source();
    removeModelFiles(QDir(modelFolder(d_.modelsRoot, current)), current);
    didPrefetchAccess_ = false;
    qCCritical(lcApp).noquote() << "[model] removed the damaged model file";
    setState(DownloadState::failed(LocalTranscribeError::modelDamaged().message));
}

QCoro::Task<> ModelDownloader::fetchDownloadBytes() {
    const ModelSource current = source();
    const auto pin = current.pinIn(d_.pins());
    std::optional<qint64> size = pin ? std::optional(pin->size) : std::nullopt;
    if (!pin && current.repositoryChosen) {
        const auto file = co_await d_.hub.fileInfo(current, QStringLiteral("main"), CancelToken());
        if (file)
            size = file.value().size;
    }
    if (size && downloadBytes_ != size) {
        downloadBytes_ = size;
        emit downloadBytesChanged();
    }
}

QCoro::Task<Result<ModelHubClient::File, QString>> ModelDownloader::fileToFetch(
    ModelSource source, CancelToken cancel) {
    const auto pin = source.pinIn(d_.pins());
    if (!pin && !source.repositoryChosen)
        co_return fail(QStringLiteral("%1 isn't a model this version of Voxmire offers.")
                           .arg(source.variantName));
    // A repository the user chose is taken as it stands today.
    const QString revision = pin ? pin->commit : QStringLiteral("main");
    auto file = co_await d_.hub.fileInfo(source, revision, cancel);
    if (!file)
        co_return fail(file.error().message);
    if (pin && (file.value().size != pin->size || file.value().sha256 != pin->sha256)) {
        qCCritical(lcApp).noquote()
            << "[model] download refused: the hub's listing doesn't match the pinned checksum";
        co_return fail(QStringLiteral("The model hub lists %1 with a size or checksum other than "
                                      "the one this version of Voxmire expects — it wasn't "
                                      "downloaded.")
                           .arg(source.fileName()));
    }
    co_return file.value();
}

QCoro::Task<> ModelDownloader::runDownload(ModelSource source, CancelToken cancel) {
    setState(DownloadState::checkingDiskSpace());
    const QString prepareFailed = QStringLiteral("Couldn't prepare the Models folder: ");
    if (!QDir().mkpath(d_.modelsRoot)) {
        setState(DownloadState::failed(prepareFailed +
                                       QStringLiteral("%1 can't be created").arg(d_.modelsRoot)));
        co_return;
    }
    const auto file = co_await fileToFetch(source, cancel);
    if (cancel.isCancelled())
        co_return;
    if (!file) {
        setState(DownloadState::failed(file.error()));
        co_return;
    }
    if (downloadBytes_ != file.value().size) {
        downloadBytes_ = file.value().size;
        emit downloadBytesChanged();
    }
    const auto free = d_.availableDiskSpace(d_.modelsRoot);
    if (!free) {
        setState(DownloadState::failed(prepareFailed + free.error()));
        co_return;
    }
    const qint64 required = 2 * file.value().size;
    if (free.value() < required) {
        setState(DownloadState::failed(
            QStringLiteral("Not enough free disk space — Voxmire needs about %1 free to install "
                           "on-device mode (you have %2).")
                .arg(formatByteCount(required), formatByteCount(free.value()))));
        co_return;
    }
    const QString folder = modelFolder(d_.modelsRoot, source);
    QDir().mkpath(folder);
    const QString partial = partialPathIn(folder, source);
    setState(
        DownloadState::downloading(double(QFileInfo(partial).size()) / double(file.value().size)));
    const qint64 total = file.value().size;
    auto progress = [this, total](qint64 bytesOnDisk) {
        if (state_.kind == DownloadState::Kind::downloading)
            setState(
                DownloadState::downloading(std::min(1.0, double(bytesOnDisk) / double(total))));
    };
    const auto fetched = co_await d_.hub.download(source, file.value(), partial, progress, cancel);
    if (cancel.isCancelled())
        co_return;
    if (!fetched) {
        qCCritical(lcApp).noquote() << "[model] download failed:" << fetched.error().message;
        setState(DownloadState::failed(fetched.error().message));
        co_return;
    }
    co_await install(source, partial, file.value().sha256, cancel);
}

QCoro::Task<> ModelDownloader::install(ModelSource source, QString partialPath,
                                       QByteArray expectedSha256, CancelToken cancel) {
    setState(DownloadState::verifying());
    auto hashWork = [partialPath] { return sha256Of(partialPath); };
    const QByteArray actual = co_await runOnWorker(std::move(hashWork));
    if (cancel.isCancelled())
        co_return;
    if (actual != expectedSha256) {
        // A wrong or over-long file can't be resumed into a right one: start afresh next time.
        QFile::remove(partialPath);
        qCCritical(lcApp).noquote() << "[model] download failed: checksum mismatch";
        setState(DownloadState::failed(
            QStringLiteral("The downloaded model didn't match the hub's checksum — try again.")));
        co_return;
    }
    const QDir folder(modelFolder(d_.modelsRoot, source));
    const QString model = folder.filePath(source.fileName());
    removeModelFiles(folder, source);
    QSaveFile marker(folder.filePath(markerName(source)));
    const bool installed = QFile::rename(partialPath, model) && marker.open(QIODevice::WriteOnly) &&
                           marker.write(markerText(actual, QFileInfo(model).size())) > 0 &&
                           marker.commit();
    const auto ready = installed ? installedModelFolder(d_.modelsRoot, source) : std::nullopt;
    if (!ready) {
        setState(DownloadState::failed(
            QStringLiteral("Download finished but model files are missing — try again.")));
        co_return;
    }
    qCInfo(lcApp).noquote() << "[model] download complete at" << *ready;
    setState(DownloadState::ready(*ready));
}
