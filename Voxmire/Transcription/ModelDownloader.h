#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "Support/Async.h"
#include "Support/Result.h"
#include "Transcription/ModelHubClient.h"
#include "Transcription/ModelSource.h"

class LocalTranscriber;

// Installs the one Whisper model that on-device mode uses, from the model hub into the
// model folder, and removes it on request. An offered variant is taken at the commit the
// build pins, and only when the hub's listing agrees with the pinned size and SHA-256; a
// variant without a pin only from a repository the user chose. A model counts as installed
// only when its file is complete and its SHA-256 matched (a marker written after the check):
// the file is written under a temporary name and renamed only then. Every step is published
// as `state`. Main thread only; the static folder functions may be called from any thread.
class ModelDownloader : public QObject {
    Q_OBJECT
public:
    struct DownloadState {
        // In this order (the order is the case index).
        enum class Kind { downloading, ready, failed, idle, checkingDiskSpace, verifying };
        Kind kind = Kind::idle;
        double progress = 0;  // downloading: 0.0 to 1.0
        QString modelFolder;  // ready
        QString message;      // failed: shown to the user unchanged

        static DownloadState downloading(double progress) {
            return {Kind::downloading, progress, {}, {}};
        }
        static DownloadState ready(QString folder) {
            return {Kind::ready, 0, std::move(folder), {}};
        }
        static DownloadState failed(QString message) {
            return {Kind::failed, 0, {}, std::move(message)};
        }
        static DownloadState idle() { return {}; }
        static DownloadState checkingDiskSpace() { return {Kind::checkingDiskSpace, 0, {}, {}}; }
        static DownloadState verifying() { return {Kind::verifying, 0, {}, {}}; }
        bool operator==(const DownloadState&) const = default;
    };

    struct Dependencies {
        ModelHubClient& hub;
        // Whose gate and model load the one-time warm-up after an installation uses.
        LocalTranscriber& warmUp;
        std::function<ModelSource()> source;
        std::function<QList<ModelPin>()> pins = ModelSource::offeredVariants;
        // Free bytes of the volume holding the path, or the file system's error.
        std::function<Result<qint64, QString>(const QString& path)> availableDiskSpace =
            ModelDownloader::availableDiskSpace;
        QString modelsRoot = ModelDownloader::defaultModelsRoot();
    };

    explicit ModelDownloader(Dependencies dependencies, QObject* parent = nullptr);
    ~ModelDownloader() override;

    // The application's downloader: the public hub, the shared on-device client, the
    // settings' model source.
    static ModelDownloader& shared();

    DownloadState state() const { return state_; }
    ModelSource source() const { return d_.source(); }
    QString modelsRoot() const { return d_.modelsRoot; }
    QString modelFolder() const { return modelFolder(d_.modelsRoot, source()); }
    std::optional<QString> installedModelFolder() const;
    std::optional<QString> installedModelFile() const;
    // The size of the model file as the hub lists it, once a listing has been read.
    std::optional<qint64> downloadBytes() const { return downloadBytes_; }

    // One attempt; its whole outcome is in `state`. Does nothing while a download or its
    // verification runs.
    QCoro::Task<> download();
    // Reads the hub's listing for the size shown before a download; failures are ignored.
    QCoro::Task<> fetchDownloadBytes();
    // Stops a running download; `state` returns to idle. The partial file stays for a resume.
    void cancel();
    // Cancels a running download, removes the model folder and returns `state` to idle.
    void deleteModel();
    // The installed model file failed the header check before loading, or an earlier load of it
    // ended the process and so did its trial load: it is removed with its marks, stops counting as
    // installed, and `state` fails with the damaged-model message so that the download is offered
    // again. A running download, which replaces the file, is left alone.
    void discardDamagedModel();

    // Data home/"Voxmire"/"Models", the same folder for every build.
    static QString defaultModelsRoot();
    // The Models root, then "models", the repository owner and name, then the variant.
    static QString modelFolder(const QString& modelsRoot, const ModelSource& source);
    // The folder when its model file is there with a matching verification marker.
    static std::optional<QString> installedModelFolder(const QString& modelsRoot,
                                                       const ModelSource& source);
    static Result<qint64, QString> availableDiskSpace(const QString& path);
    // Bytes the regular files below the folder occupy on disk; 0 when it cannot be read.
    static qint64 folderSize(const QString& folder);
    static QString markerName(const ModelSource& source) {
        return source.fileName() + QStringLiteral(".sha256");
    }

signals:
    // Emitted when `state` takes a different value; a repeated equal value is not signalled.
    void stateChanged(const ModelDownloader::DownloadState& state);
    void downloadBytesChanged();

private:
    void setState(DownloadState state);
    void preloadModelIfReady();
    // The listing entry to download, once the source's pin (or the user's choice of the
    // repository) allows it.
    QCoro::Task<Result<ModelHubClient::File, QString>> fileToFetch(ModelSource source,
                                                                   CancelToken cancel);
    QCoro::Task<> runDownload(ModelSource source, CancelToken cancel);
    QCoro::Task<> install(ModelSource source, QString partialPath, QByteArray expectedSha256,
                          CancelToken cancel);

    Dependencies d_;
    DownloadState state_;
    bool didPrefetchAccess_ = false;
    std::optional<qint64> downloadBytes_;
    std::optional<CancelToken> running_;
};
