/*
 * Looks for a newer build in an update feed, downloads it and passes it to the installer. Timed
 * and requested checks both enter through startCheck, and busy_ lets one run at a time. Such a
 * check is a chain of coroutines: checkOnce fetches and parses the feed and picks an item, then
 * download fetches the file and has a worker verify and store it. Outcomes reach the delegate,
 * with failures and "up to date" both passing through abort. A verified file is remembered in
 * readyFile_, which turns the next checkForUpdates into an install.
 */
#include "UpdateFeed.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QStandardPaths>
#include <chrono>
#include <tuple>

#include <qcoro/qcoronetworkreply.h>

#include "BuildConfig.h"
#include "Platform/Log.h"
#include "Support/SecurePeer.h"
#include "Platform/UpdateInstaller.h"
#include "Platform/UpdateSignature.h"
#include "Support/AppIdentity.h"
#include "Support/Async.h"
#include "Support/BuildSetting.h"
#include "Support/Clock.h"
#include "Support/FileStore.h"

namespace {

constexpr int kTransferTimeoutMs = 30000;

// What the worker reports back, keeping a rejected signature apart from a failed write because the
// two give different errors.
enum class Saved { saved, notSaved, badSignature };

// The download's own file name; never a path outside the download folder.
QString fileNameOf(const QUrl& url) {
    // The path "/a/b/app.deb" gives "app.deb". A path ending in a slash has no file name and
    // "/a/.." gives "..", so both become "update"; the leading-dot test also rules out hidden
    // files.
    const QString name = QFileInfo(url.path()).fileName();
    return name.isEmpty() || name.startsWith(QLatin1Char('.')) ? QStringLiteral("update") : name;
}

}  // namespace

UpdateFeed::Config UpdateFeed::configFromBuild() {
    Config config;
    const QString feed = buildSetting("VOXMIRE_UPDATE_FEED_URL", BuildConfig::updateFeedUrl);
    // With no setting the URL stays empty, which feedUrl() reports as no feed.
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
    : config_(std::move(config)),
      installer_(installer),
      clock_(clock),
      network_(std::make_unique<QNetworkAccessManager>()) {}

UpdateFeed::~UpdateFeed() = default;

std::optional<QUrl> UpdateFeed::feedUrl() const {
    if (config_.feedUrl.isEmpty())
        return std::nullopt;
    return config_.feedUrl;
}

void UpdateFeed::startAutomaticChecks() {
    // Without this test each timed check would end in an abort that reaches the delegate; here a
    // build without feed or key logs one line and sets no timer.
    if (config_.publicKey.isEmpty() || !feedUrl()) {
        qCInfo(lcApp).noquote()
            << "[updater] automatic checks off: this build names no update feed or key";
        return;
    }
    startCheck();
    scheduleNextCheck();
}

// The task is discarded, not awaited: a QCoro task starts running when it is called, and its
// results go to the delegate.
void UpdateFeed::startCheck() {
    // Posted, so that the caller's remaining steps run first; dropped when the feed is gone.
    QMetaObject::invokeMethod(
        this, [this] { std::ignore = checkOnce(); }, Qt::QueuedConnection);
}

// Each firing sets the next timer itself, whatever the check it started comes to. If an earlier
// check is still running, the new one returns at once on busy_.
void UpdateFeed::scheduleNextCheck() {
    clock_.schedule(std::chrono::hours(kCheckIntervalHours), this, [this] {
        startCheck();
        scheduleNextCheck();
    });
}

void UpdateFeed::checkForUpdates() {
    // A download that is already verified and saved is installed without asking the feed again.
    if (!readyFile_.isEmpty()) {
        installer_.install(readyFile_);
        return;
    }
    startCheck();
}

QCoro::Task<> UpdateFeed::checkOnce() {
    if (busy_)
        co_return;
    // Stays set across every co_await below, the download included; the guard clears it on each
    // way out, so an early co_return cannot block later checks.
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
    const Fetched feed = co_await fetch(*url, false);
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
        // Having nothing newer is reported twice, first as didNotFindUpdate and then as an abort
        // with noUpdateFound.
        if (delegate_)
            delegate_->didNotFindUpdate(*this);
        abort(noUpdateFound, tr("You're up to date."));
        co_return;
    }
    // Checked before the download, so an unsigned item costs no transfer and is not announced as a
    // valid update.
    if (item->signature.isEmpty()) {
        abort(signatureMissing,
              tr("The update %1 is not signed — it was not downloaded.").arg(item->displayVersion));
        co_return;
    }
    if (delegate_)
        delegate_->didFindValidUpdate(*this, *item);
    co_await download(*item);
}

// The item is taken by value because the coroutine still reads it after its suspensions.
QCoro::Task<> UpdateFeed::download(UpdateItem item) {
    const Fetched file = co_await fetch(item.downloadUrl, true);
    if (!file.ok) {
        abort(downloadFailed, tr("The update %1 could not be downloaded (%2).")
                                  .arg(item.displayVersion, file.detail));
        co_return;
    }
    const QString path = QDir(config_.downloadFolder).filePath(fileNameOf(item.downloadUrl));
    // A named worker function: GCC 12 mishandles a lambda temporary inside co_await.
    const auto verifyAndSave = [body = file.body, signature = item.signature,
                                key = config_.publicKey, path] {
        // Verification runs on the bytes in memory and comes before the write, so a file with a
        // bad signature does not reach the download folder. The lambda holds copies and touches no
        // member, since it runs off this object's thread.
        if (!UpdateSignature::verify(body, signature, key))
            return Saved::badSignature;
        return FileStore::writeAtomically(path, body) ? Saved::saved : Saved::notSaved;
    };
    const Saved saved = co_await runOnWorker(verifyAndSave);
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
    // Set before the delegate is told, so a checkForUpdates call made from didDownloadUpdate
    // already installs this file.
    readyFile_ = path;
    qCInfo(lcApp).noquote() << "[updater] verified update" << item.displayVersion << "saved";
    if (delegate_)
        delegate_->didDownloadUpdate(*this, item);
}

QCoro::Task<UpdateFeed::Fetched> UpdateFeed::fetch(QUrl url, bool reportProgress) {
    // Applies to the feed and to the download URL the feed names, before any request is sent.
    if (!SecurePeer::accepts(url))
        co_return Fetched{{}, false, tr("not a secure address")};
    QNetworkRequest request(url);
    request.setTransferTimeout(kTransferTimeoutMs);
    std::unique_ptr<QNetworkReply> reply(network_->get(request));
    if (reportProgress)
        connect(reply.get(), &QNetworkReply::downloadProgress, this, &UpdateFeed::downloadProgress);
    co_await qCoro(reply.get()).waitForFinished();
    // Without an HTTP answer the attribute is missing and toInt() gives 0, which becomes "no
    // response" below. Any status other than 200 counts as a failure, even another success code
    // such as 204.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && status == 200)
        co_return Fetched{reply->readAll(), true, {}};
    co_return Fetched{{}, false, status > 0 ? tr("HTTP %1").arg(status) : tr("no response")};
}

void UpdateFeed::abort(ErrorCode code, const QString& description) {
    // Being up to date ends a check through here too, but is not logged as a failure.
    if (code != noUpdateFound)
        qCWarning(lcApp).noquote() << "[updater] check failed:" << description;
    if (delegate_)
        delegate_->didAbort(*this,
                            UpdateError{QString::fromLatin1(kErrorDomain), code, description});
}
