#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "Platform/Net/UpdateFeedDelegate.h"
#include "Support/BuildConfig.h"

class Clock;
class QFile;
class UpdateInstaller;

// The update framework: reads the RSS update feed, finds a build newer than this one,
// downloads it with progress into a file (never more than its signed length), verifies its
// Ed25519 signature (over the build, the file's name, length and SHA-256) against the build's
// public key and only then offers it; the file is verified once more right before it is
// opened. A package larger than the build's ceiling, or one the download folder's file system
// has no room for twice over, is refused before its first byte. Redirects are followed only
// on the feed's host. Reports every step to its delegate.
// Main thread only.
class UpdateFeed : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kErrorDomain = "UpdateFeed";
    enum ErrorCode {
        noUpdateFound = 1001,
        feedUnreachable,
        feedInvalid,
        signatureMissing,
        downloadFailed,
        signatureInvalid,
        noPublicKey,
        unknownPackage,
        packageTooLarge,
        notEnoughSpace,
    };

    struct Config {
        QUrl feedUrl;            // empty: no feed of its own
        QByteArray publicKey;    // base64 Ed25519 public key
        QString currentVersion;  // this build
        QString downloadFolder;
        // A package the feed says is larger is never downloaded.
        qint64 largestPackage = BuildConfig::largestUpdate;

        // A feed and the key to verify what it offers: without both nothing is checked.
        bool checksUpdates() const { return !feedUrl.isEmpty() && !publicKey.isEmpty(); }
    };
    static constexpr int kCheckIntervalHours = 24;

    // The build's feed, key and version, each overridable by VOXMIRE_UPDATE_FEED_URL,
    // VOXMIRE_UPDATE_PUBLIC_KEY and VOXMIRE_BUILD_NUMBER; downloads go to the cache folder.
    static Config configFromBuild();

    UpdateFeed(Config config, UpdateInstaller& installer, Clock& clock);
    ~UpdateFeed() override;

    void setDelegate(UpdateFeedDelegate* delegate) { delegate_ = delegate; }
    // None when the build names no feed.
    std::optional<QUrl> feedUrl() const;
    // Checks now and then every day, while the build can verify updates.
    void startAutomaticChecks();
    // The user's request: installs a verified download when one is ready (and still as
    // signed), else checks.
    void checkForUpdates();
    // One whole cycle: feed, choice, download and verification. A cycle already under way
    // makes this return at once.
    QCoro::Task<> checkOnce();
    // The verified download waiting to be installed; empty when there is none.
    QString readyFile() const { return readyFile_; }

signals:
    void downloadProgress(qint64 received, qint64 total);

private:
    struct Fetched {
        QByteArray body;
        bool ok = false;
        QString detail;  // why it failed, for the user
    };
    // GETs `url`, following redirects on the feed's host; the body of the answer, at most
    // `limit` bytes, is kept, or written to `file` as it arrives (with progress).
    QCoro::Task<Fetched> fetch(QUrl url, qint64 limit, QFile* file = nullptr);
    QCoro::Task<> download(UpdateItem item);
    // Refuses the package when its size is out of bounds or its room is missing; true when
    // the download may start.
    bool hasRoomFor(const UpdateItem& item);
    QCoro::Task<> installReadyFile();
    void abort(ErrorCode code, const QString& description);
    void startCheck();
    void scheduleNextCheck();

    Config config_;
    UpdateInstaller& installer_;
    Clock& clock_;
    UpdateFeedDelegate* delegate_ = nullptr;
    bool busy_ = false;
    QString readyFile_;
    std::optional<UpdateItem> ready_;  // the release readyFile_ was verified as
};
