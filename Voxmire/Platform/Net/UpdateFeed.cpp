#include "Platform/Net/UpdateFeed.h"

#include <unistd.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <chrono>
#include <tuple>

#include "Platform/Log.h"
#include "Platform/Net/HttpTransport.h"
#include "Platform/Net/UpdateInstaller.h"
#include "Platform/Net/UpdateSignature.h"
#include "Support/AppIdentity.h"
#include "Support/Async.h"
#include "Support/BuildConfig.h"
#include "Support/BuildSetting.h"
#include "Support/ByteCountFormat.h"
#include "Support/Clock.h"
#include "Support/PrivateFiles.h"
#include "Support/SecurePeer.h"

namespace {

constexpr std::chrono::milliseconds kTransferTimeout{30000};
constexpr int kMaxRedirects = 10;
// A feed lists a few releases in some kilobytes; this leaves room for a long history.
constexpr qint64 kLargestFeed = 1024 * 1024;

enum class Saved { saved, notSaved, badSignature };

// The SHA-256 of the file, read in pieces; none when it cannot be read or is not `length`
// bytes long.
std::optional<QByteArray> digestOf(const QString& path, qint64 length) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() != length)
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return std::nullopt;
    return hash.result();
}

// True only when the file on disk now holds the release the item names, as its signature
// says; checked on a worker thread.
bool fileIsSignedRelease(const QString& path, const UpdateItem& item, const QByteArray& key) {
    const std::optional<QByteArray> digest = digestOf(path, item.length);
    return digest && UpdateSignature::verify(item.signedText(*digest), item.signature, key);
}

// Moves a verified download to its name, on disk for good before it gets it.
bool keep(const QString& from, const QString& to) {
    QFile file(from);
    return file.open(QIODevice::ReadOnly) && ::fsync(file.handle()) == 0 &&
           ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

}  // namespace

UpdateFeed::Config UpdateFeed::configFromBuild() {
    Config config;
    const QString feed = buildSetting("VOXMIRE_UPDATE_FEED_URL", BuildConfig::updateFeedUrl);
    if (!feed.isEmpty())
        config.feedUrl = QUrl(feed);
    config.publicKey =
        buildSetting("VOXMIRE_UPDATE_PUBLIC_KEY", BuildConfig::updatePublicKey).toLatin1();
    config.currentVersion = buildSetting("VOXMIRE_BUILD_NUMBER", BuildConfig::buildNumber);
    config.downloadFolder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                            QLatin1Char('/') + appFolderName() + QStringLiteral("/updates");
    return config;
}

UpdateFeed::UpdateFeed(Config config, UpdateInstaller& installer, Clock& clock)
    : config_(std::move(config)), installer_(installer), clock_(clock) {}

UpdateFeed::~UpdateFeed() = default;

std::optional<QUrl> UpdateFeed::feedUrl() const {
    if (config_.feedUrl.isEmpty())
        return std::nullopt;
    return config_.feedUrl;
}

void UpdateFeed::startAutomaticChecks() {
    if (!config_.checksUpdates()) {
        qCInfo(lcApp).noquote()
            << "[updater] automatic checks off: this build names no update feed or key";
        return;
    }
    startCheck();
    scheduleNextCheck();
}

void UpdateFeed::startCheck() {
    // Posted, so that the caller's remaining steps run first; dropped when the feed is gone.
    QMetaObject::invokeMethod(
        this, [this] { std::ignore = checkOnce(); }, Qt::QueuedConnection);
}

void UpdateFeed::scheduleNextCheck() {
    clock_.schedule(std::chrono::hours(kCheckIntervalHours), this, [this] {
        startCheck();
        scheduleNextCheck();
    });
}

void UpdateFeed::checkForUpdates() {
    if (!readyFile_.isEmpty()) {
        std::ignore = installReadyFile();
        return;
    }
    startCheck();
}

QCoro::Task<> UpdateFeed::installReadyFile() {
    if (!ready_)
        co_return;
    const UpdateItem item = *ready_;
    const QString path = readyFile_;
    // The file waited in the download folder since it was verified: it is opened only
    // as it was signed.
    const auto recheck = [path, item, key = config_.publicKey] {
        return fileIsSignedRelease(path, item, key);
    };
    if (co_await runOnWorker(recheck)) {
        installer_.install(path);
        co_return;
    }
    if (readyFile_ == path) {
        readyFile_.clear();
        ready_.reset();
    }
    PrivateFiles::removeFileIfPresent(path);
    abort(signatureInvalid,
          tr("The downloaded update %1 changed after it was verified — it was discarded.")
              .arg(item.displayVersion));
}

QCoro::Task<> UpdateFeed::checkOnce() {
    if (busy_)
        co_return;
    busy_ = true;
    const auto idle = qScopeGuard([this] { busy_ = false; });
    const std::optional<QUrl> url = feedUrl();
    if (!url) {
        abort(feedUnreachable, tr("This build names no update feed."));
        co_return;
    }
    if (config_.publicKey.isEmpty()) {
        abort(noPublicKey, tr("This build has no key to verify updates — updates are off."));
        co_return;
    }
    const Fetched feed = co_await fetch(*url, kLargestFeed);
    if (!feed.ok) {
        abort(feedUnreachable, tr("The update feed could not be loaded (%1).").arg(feed.detail));
        co_return;
    }
    const std::optional<QList<UpdateItem>> items = UpdateItem::parseFeed(feed.body);
    if (!items) {
        abort(feedInvalid, tr("The update feed could not be read."));
        co_return;
    }
    if (delegate_)
        delegate_->didFinishLoadingFeed(*this);
    const std::optional<UpdateItem> item = UpdateItem::newest(*items, config_.currentVersion);
    if (!item) {
        if (delegate_)
            delegate_->didNotFindUpdate(*this);
        abort(noUpdateFound, tr("You're up to date."));
        co_return;
    }
    if (item->signature.isEmpty()) {
        abort(signatureMissing,
              tr("The update %1 is not signed — it was not downloaded.").arg(item->displayVersion));
        co_return;
    }
    if (!item->localFileName()) {
        abort(unknownPackage,
              tr("The update %1 is not a package this computer installs — it was not downloaded.")
                  .arg(item->displayVersion));
        co_return;
    }
    if (delegate_)
        delegate_->didFindValidUpdate(*this, *item);
    co_await download(*item);
}

QCoro::Task<> UpdateFeed::download(UpdateItem item) {
    const QString path = QDir(config_.downloadFolder).filePath(*item.localFileName());
    // The package goes to disk as it arrives, private from its first byte; it gets its name
    // only once verified.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    const bool folderMade = PrivateFiles::makePrivateFolder(config_.downloadFolder);
    if (folderMade && !hasRoomFor(item))
        co_return;
    if (!folderMade || !file.open()) {
        abort(downloadFailed, tr("The update %1 could not be saved.").arg(item.displayVersion));
        co_return;
    }
    const Fetched fetched = co_await fetch(item.downloadUrl, item.length, &file);
    if (!fetched.ok) {
        abort(downloadFailed, tr("The update %1 could not be downloaded (%2).")
                                  .arg(item.displayVersion, fetched.detail));
        co_return;
    }
    if (!file.flush()) {
        abort(downloadFailed, tr("The update %1 could not be saved.").arg(item.displayVersion));
        co_return;
    }
    // A named worker function: GCC 12 mishandles a lambda temporary inside co_await.
    const auto verifyAndKeep = [written = file.fileName(), item, key = config_.publicKey, path] {
        if (!fileIsSignedRelease(written, item, key))
            return Saved::badSignature;
        return keep(written, path) ? Saved::saved : Saved::notSaved;
    };
    const Saved saved = co_await runOnWorker(verifyAndKeep);
    if (saved == Saved::badSignature) {
        abort(signatureInvalid,
              tr("The signature of the update %1 is not valid — it was discarded.")
                  .arg(item.displayVersion));
        co_return;
    }
    if (saved == Saved::notSaved) {
        abort(downloadFailed, tr("The update %1 could not be saved.").arg(item.displayVersion));
        co_return;
    }
    file.setAutoRemove(false);
    readyFile_ = path;
    ready_ = item;
    qCInfo(lcApp).noquote() << "[updater] verified update" << item.displayVersion << "saved";
    if (delegate_)
        delegate_->didDownloadUpdate(*this, item);
}

bool UpdateFeed::hasRoomFor(const UpdateItem& item) {
    if (item.length <= 0 || item.length > config_.largestPackage) {
        abort(packageTooLarge,
              tr("The update %1 is larger than an update may be (%2) — it was not downloaded.")
                  .arg(item.displayVersion, formatByteCount(config_.largestPackage)));
        return false;
    }
    // Room for the package and as much again: the disk is never filled to its last byte.
    const QStorageInfo disk(config_.downloadFolder);
    if (!disk.isValid() || disk.bytesAvailable() / 2 < item.length) {
        abort(notEnoughSpace,
              tr("The update %1 needs %2 of free disk space, and only %3 are free — free some "
                 "space and check again.")
                  .arg(item.displayVersion, formatByteCount(2 * item.length),
                       formatByteCount(std::max<qint64>(disk.bytesAvailable(), 0))));
        return false;
    }
    return true;
}

QCoro::Task<UpdateFeed::Fetched> UpdateFeed::fetch(QUrl url, qint64 limit, QFile* file) {
    if (!SecurePeer::accepts(url))
        co_return Fetched{{}, false, tr("not a secure address")};
    for (int redirects = 0;; ++redirects) {
        HttpRequest request{url};
        request.stallTimeout = kTransferTimeout;
        request.bodyLimit = limit;
        const HttpTransfer::Owned transfer = HttpTransport::shared().start(std::move(request));
        HttpTransfer* raw = transfer.get();
        if (file) {
            // Only the body of the release itself goes to the file.
            raw->setBodySink([raw, file](const QByteArray& piece) {
                return raw->response().status != 200 || file->write(piece) == piece.size();
            });
            connect(raw, &HttpTransfer::downloadProgress, this, &UpdateFeed::downloadProgress);
        }
        const HttpResponse response = co_await raw->done();
        const std::optional<QUrl> next = response.redirectFrom(url);
        if (!next || redirects == kMaxRedirects) {
            if (response.ok() && response.status == 200)
                co_return Fetched{response.body, true, {}};
            co_return Fetched{
                {},
                false,
                response.error ? response.error->description : tr("HTTP %1").arg(response.status)};
        }
        // Redirects stay on the feed's host (and on a secure address).
        url = *next;
        if (url.host() != config_.feedUrl.host() || !SecurePeer::accepts(url))
            co_return Fetched{{}, false, tr("redirected away from %1").arg(config_.feedUrl.host())};
    }
}

void UpdateFeed::abort(ErrorCode code, const QString& description) {
    if (code != noUpdateFound)
        qCWarning(lcApp).noquote() << "[updater] check failed:" << description;
    if (delegate_)
        delegate_->didAbort(*this,
                            UpdateError{QString::fromLatin1(kErrorDomain), code, description});
}
