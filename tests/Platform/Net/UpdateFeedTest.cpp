#include <gtest/gtest.h>
#include <QDir>
#include <QFile>

#include "Platform/Net/UpdateFeed.h"
#include "Platform/Net/UpdateInstaller.h"
#include "Support/ByteCountFormat.h"
#include "harness/TestSupport.h"
#include "harness/fakes/FakeClock.h"
#include "harness/servers/EndlessBodyServer.h"
#include "harness/servers/FakeHttpServer.h"
#include "harness/servers/SignedRelease.h"

namespace {

class RecordingInstaller final : public UpdateInstaller {
public:
    void install(const QString& verifiedFile) override { installed.append(verifiedFile); }
    QStringList installed;
};

// The feed's reports, one line each.
class RecordingDelegate final : public UpdateFeedDelegate {
public:
    void didFinishLoadingFeed(const UpdateFeed&) override { reports << QStringLiteral("loaded"); }
    void didNotFindUpdate(const UpdateFeed&) override { reports << QStringLiteral("no update"); }
    void didFindValidUpdate(const UpdateFeed&, const UpdateItem& item) override {
        reports << QStringLiteral("found ") + item.version;
    }
    void didDownloadUpdate(const UpdateFeed&, const UpdateItem& item) override {
        reports << QStringLiteral("downloaded ") + item.version;
    }
    void didAbort(const UpdateFeed&, const UpdateError& error) override {
        if (error.code != UpdateFeed::noUpdateFound)
            reports << QStringLiteral("error ") + error.description;
    }
    QStringList reports;
};

class UpdateFeedTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int counter = 0;
        downloadFolder =
            QDir(TestSupport::testRoot()).filePath(QStringLiteral("updates-%1").arg(++counter));
        updater = std::make_unique<UpdateFeed>(
            UpdateFeed::Config{server.url(QStringLiteral("/appcast.xml")), key.publicBase64(),
                               QStringLiteral("41"), downloadFolder},
            installer, clock);
        updater->setDelegate(&delegate);
    }

    SignedRelease release(const QString& version, const QString& fileName,
                          const QByteArray& package = "ELF-bytes") {
        server.serve(QLatin1Char('/') + fileName, {200, package});
        return SignedRelease::make(key, version, QStringLiteral("1.2.0"),
                                   server.url(QLatin1Char('/') + fileName), package);
    }
    void serveFeed(const QByteArray& items) {
        server.serve(QStringLiteral("/appcast.xml"),
                     {200, SignedRelease::feed(items), "application/rss+xml"});
    }
    QStringList check() {
        delegate.reports.clear();
        TestSupport::await(updater->checkOnce());
        return delegate.reports;
    }
    QStringList savedFiles() const { return QDir(downloadFolder).entryList(QDir::Files); }

    FakeClock clock;
    FakeHttpServer server;
    SigningKey key;
    RecordingInstaller installer;
    RecordingDelegate delegate;
    QString downloadFolder;
    std::unique_ptr<UpdateFeed> updater;
};

const QString invalid =
    QStringLiteral("error The signature of the update 1.2.0 is not valid — it was discarded.");

// Whoever controls the feed can offer only what was signed: an older build cannot pass
// for a newer one, nor a signed file for another name or other bytes.
TEST_F(UpdateFeedTest, SignatureCoversTheBuildTheFileNameAndTheBytes) {
    struct Case {
        const char* name;
        std::function<SignedRelease()> offer;
    };
    const Case cases[] = {
        {"an old build as 999",
         [&] {
             SignedRelease r =
                 release(QStringLiteral("40"), QStringLiteral("Voxmire-1.0.AppImage"));
             r.version = QStringLiteral("999");
             return r;
         }},
        {"the old build as 999, signed over its bytes alone",
         [&] {
             SignedRelease r =
                 release(QStringLiteral("40"), QStringLiteral("Voxmire-1.0.AppImage"));
             r.version = QStringLiteral("999");
             r.signature = key.sign(r.package);
             return r;
         }},
        {"under another name",
         [&] {
             SignedRelease r =
                 release(QStringLiteral("42"), QStringLiteral("Voxmire-1.2.AppImage"));
             r.url = release(QStringLiteral("42"), QStringLiteral("Voxmire-1.2.deb")).url;
             return r;
         }},
        {"with other bytes of the same length",
         [&] {
             SignedRelease r =
                 release(QStringLiteral("42"), QStringLiteral("Voxmire-1.2.AppImage"));
             server.serve(r.url.path(), {200, "ELF-evil!"});
             return r;
         }},
        {"with another length",
         [&] {
             SignedRelease r =
                 release(QStringLiteral("42"), QStringLiteral("Voxmire-1.2.AppImage"));
             r.length += 1;
             return r;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SignedRelease offered = c.offer();
        serveFeed(offered.item());
        EXPECT_EQ(check(), (QStringList{QStringLiteral("loaded"),
                                        QStringLiteral("found ") + offered.version, invalid}));
        EXPECT_TRUE(updater->readyFile().isEmpty());
        EXPECT_TRUE(savedFiles().isEmpty());
    }

    // A build signed as what it is is offered.
    serveFeed(release(QStringLiteral("42"), QStringLiteral("Voxmire-1.2.AppImage")).item());
    EXPECT_EQ(check(), (QStringList{QStringLiteral("loaded"), QStringLiteral("found 42"),
                                    QStringLiteral("downloaded 42")}));
    EXPECT_EQ(updater->readyFile(),
              QDir(downloadFolder).filePath(QStringLiteral("Voxmire-42.AppImage")));
}

// A hostile host cannot fill memory or disk: the feed is cut at a size no feed reaches, the
// package at its signed length, and nothing of it is kept.
TEST_F(UpdateFeedTest, AnEndlessFeedOrPackageIsCutAtItsLimit) {
    EndlessBodyServer endless;
    const QString cut = QStringLiteral("The server sent more data than the request allows.");
    UpdateFeed endlessFeed({endless.url(QStringLiteral("/appcast.xml")), key.publicBase64(),
                            QStringLiteral("41"), downloadFolder},
                           installer, clock);
    endlessFeed.setDelegate(&delegate);
    TestSupport::await(endlessFeed.checkOnce());
    EXPECT_EQ(
        delegate.reports,
        QStringList{QStringLiteral("error The update feed could not be loaded (%1).").arg(cut)});

    const SignedRelease offered =
        SignedRelease::make(key, QStringLiteral("42"), QStringLiteral("1.2.0"),
                            endless.url(QStringLiteral("/Voxmire-1.2.AppImage")), "ELF-bytes");
    serveFeed(offered.item());
    EXPECT_EQ(check(), (QStringList{QStringLiteral("loaded"), QStringLiteral("found 42"),
                                    QStringLiteral("error The update 1.2.0 could not be "
                                                   "downloaded (%1).")
                                        .arg(cut)}));
    EXPECT_TRUE(updater->readyFile().isEmpty());
    EXPECT_TRUE(QDir(downloadFolder).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(TestSupport::spinUntil([&] { return endless.hangUps() == 2; }));
}

// A feed that names a package larger than the build's ceiling, or one the disk has no room
// for twice over, is refused before the package is asked for: nothing of it reaches the disk.
TEST_F(UpdateFeedTest, APackageTooLargeOrWithoutRoomIsRefusedBeforeItsFirstByte) {
    struct Case {
        const char* name;
        qint64 largestPackage;
        qint64 length;  // the length the feed names
        QString report;
    };
    constexpr qint64 huge = qint64(1) << 61;  // no file system has twice that free
    const Case cases[] = {
        {"over the ceiling", 8, 9,
         QStringLiteral("error The update 1.2.0 is larger than an update may be (8 bytes) — it "
                        "was not downloaded.")},
        {"no size", 8, 0,
         QStringLiteral("error The update 1.2.0 is larger than an update may be (8 bytes) — it "
                        "was not downloaded.")},
        {"no room twice over", huge, huge,
         QStringLiteral("error The update 1.2.0 needs %1 of free disk space, and only ")
             .arg(formatByteCount(2 * huge))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SignedRelease offered =
            release(QStringLiteral("42"), QStringLiteral("Voxmire-1.2.AppImage"));
        offered.length = c.length;
        offered.signature = key.sign(offered.signedText());
        serveFeed(offered.item());
        UpdateFeed::Config config{server.url(QStringLiteral("/appcast.xml")), key.publicBase64(),
                                  QStringLiteral("41"), downloadFolder};
        config.largestPackage = c.largestPackage;
        UpdateFeed feed(config, installer, clock);
        feed.setDelegate(&delegate);
        delegate.reports.clear();
        TestSupport::await(feed.checkOnce());
        ASSERT_EQ(delegate.reports.size(), 3) << delegate.reports.join('\n').toStdString();
        EXPECT_TRUE(delegate.reports.last().startsWith(c.report))
            << delegate.reports.last().toStdString();
        EXPECT_TRUE(server.requestsTo(offered.url.path()).isEmpty());
        EXPECT_TRUE(QDir(downloadFolder).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}

TEST_F(UpdateFeedTest, DownloadIsNamedByUsWithAPackageExtensionFromOurList) {
    struct Case {
        const char* file;
        const char* keptAs;  // nullptr: not downloaded
    };
    const Case cases[] = {
        {"Voxmire-1.2.0.AppImage", "Voxmire-42.AppImage"},
        {"voxmire_1.2.0_amd64.DEB", "Voxmire-42.deb"},
        {"voxmire-1.2.0.x86_64.rpm", "Voxmire-42.rpm"},
        {"Voxmire.flatpak", "Voxmire-42.flatpak"},
        {"install.sh", nullptr},
        {"Voxmire.desktop", nullptr},
        {"Voxmire-1.2.0.AppImage.exe", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        QDir(downloadFolder).removeRecursively();
        const SignedRelease offered = release(QStringLiteral("42"), QString::fromUtf8(c.file));
        serveFeed(offered.item());
        const qsizetype requests = server.requestsTo(offered.url.path()).size();
        const QStringList reports = check();
        if (c.keptAs) {
            EXPECT_EQ(reports.last(), QStringLiteral("downloaded 42"));
            EXPECT_EQ(savedFiles(), QStringList{QString::fromUtf8(c.keptAs)});
            continue;
        }
        EXPECT_EQ(reports.last(), QStringLiteral("error The update 1.2.0 is not a package this "
                                                 "computer installs — it was not downloaded."));
        EXPECT_EQ(server.requestsTo(offered.url.path()).size(), requests);
        EXPECT_TRUE(savedFiles().isEmpty());
    }
}

TEST_F(UpdateFeedTest, DownloadIsVerifiedAgainRightBeforeItIsOpened) {
    serveFeed(release(QStringLiteral("42"), QStringLiteral("Voxmire-1.2.0.AppImage")).item());
    check();
    const QString file = updater->readyFile();
    ASSERT_FALSE(file.isEmpty());
    updater->checkForUpdates();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return installer.installed.size() == 1; }));
    EXPECT_EQ(installer.installed, QStringList{file});

    // Changed on disk after the check: discarded, never opened.
    QFile changed(file);
    ASSERT_TRUE(changed.open(QIODevice::WriteOnly));
    changed.write("ELF-evil!");
    changed.close();
    delegate.reports.clear();
    updater->checkForUpdates();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return !delegate.reports.isEmpty(); }));
    EXPECT_EQ(delegate.reports,
              QStringList{QStringLiteral("error The downloaded update 1.2.0 changed after it was "
                                         "verified — it was discarded.")});
    EXPECT_EQ(installer.installed.size(), 1);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(updater->readyFile().isEmpty());
}

TEST_F(UpdateFeedTest, RedirectsStayOnTheFeedsHost) {
    serveFeed({});
    FakeHttpServer elsewhere;
    elsewhere.serve(QStringLiteral("/appcast.xml"), {200, SignedRelease::feed({})});
    QUrl otherHost = elsewhere.url(QStringLiteral("/appcast.xml"));
    otherHost.setHost(QStringLiteral("localhost"));

    server.serve(QStringLiteral("/moved.xml"),
                 {301, {}, "text/plain", server.url(QStringLiteral("/appcast.xml")).toEncoded()});
    server.serve(QStringLiteral("/away.xml"), {302, {}, "text/plain", otherHost.toEncoded()});
    struct Case {
        const char* path;
        QStringList reports;
    };
    const Case cases[] = {
        {"/moved.xml", {QStringLiteral("loaded"), QStringLiteral("no update")}},
        {"/away.xml",
         {QStringLiteral("error The update feed could not be loaded (redirected away from "
                         "127.0.0.1).")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        UpdateFeed feed({server.url(QString::fromUtf8(c.path)), key.publicBase64(),
                         QStringLiteral("41"), downloadFolder},
                        installer, clock);
        feed.setDelegate(&delegate);
        delegate.reports.clear();
        TestSupport::await(feed.checkOnce());
        EXPECT_EQ(delegate.reports, c.reports);
    }
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

}  // namespace
