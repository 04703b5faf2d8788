#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <memory>

#include "Diagnostics/UpdaterAuditDelegate.h"
#include "DiagnosticsFixture.h"
#include "Platform/Net/UpdateFeed.h"
#include "Platform/Net/UpdateInstaller.h"
#include "harness/LogCapture.h"
#include "harness/TestSupport.h"
#include "harness/servers/FakeHttpServer.h"
#include "harness/servers/SignedRelease.h"

namespace {

using State = UpdaterAuditDelegate::State;

class RecordingInstaller final : public UpdateInstaller {
public:
    void install(const QString& verifiedFile) override { installed.append(verifiedFile); }
    QStringList installed;
};

class UpdaterAuditDelegateTest : public DiagnosticsFixture {
protected:
    void SetUp() override {
        DiagnosticsFixture::SetUp();
        static int counter = 0;
        delegate = std::make_unique<UpdaterAuditDelegate>(*settings, *auditLog, clock);
        QObject::connect(delegate.get(), &UpdaterAuditDelegate::stateChanged, delegate.get(),
                         [this](const State& state) { states.append(state); });
        downloadFolder =
            QDir(TestSupport::testRoot()).filePath(QStringLiteral("downloads-%1").arg(++counter));
        updater = std::make_unique<UpdateFeed>(
            UpdateFeed::Config{server.url(QStringLiteral("/appcast.xml")), key.publicBase64(),
                               QStringLiteral("41"), downloadFolder},
            installer, clock);
        updater->setDelegate(delegate.get());
    }

    void serveFeed(const QByteArray& items) {
        server.serve(QStringLiteral("/appcast.xml"),
                     {200, SignedRelease::feed(items), "application/rss+xml"});
    }
    void servePackage(const QByteArray& package) {
        server.serve(QStringLiteral("/Voxmire-1.2.0.AppImage"), {200, package});
    }
    QUrl packageUrl() const { return server.url(QStringLiteral("/Voxmire-1.2.0.AppImage")); }
    // The feed item of a build of the package signed with `signer`, or carrying
    // `signature` instead when one is given (empty: none).
    QByteArray feedItem(const QString& version, const QString& displayVersion,
                        const QByteArray& package, const SigningKey& signer,
                        std::optional<QByteArray> signature = std::nullopt) const {
        SignedRelease release =
            SignedRelease::make(signer, version, displayVersion, packageUrl(), package);
        if (signature)
            release.signature = *signature;
        return release.item();
    }

    // One whole check, with every report the delegate posted handled.
    void check() {
        TestSupport::await(updater->checkOnce());
        QCoreApplication::processEvents();
    }
    FakeHttpServer server;
    SigningKey key;
    RecordingInstaller installer;
    std::unique_ptr<UpdaterAuditDelegate> delegate;
    QString downloadFolder;
    std::unique_ptr<UpdateFeed> updater;
    QList<State> states;
};

TEST_F(UpdaterAuditDelegateTest, NoNewerBuildIsUpToDate) {
    serveFeed(feedItem(QStringLiteral("41"), QStringLiteral("1.1.0"), "ELF-bytes", key));
    check();

    EXPECT_EQ(states, (QList<State>{State::checking(), State::upToDate()}));
    EXPECT_EQ(audits(),
              (QList<std::pair<QString, qint64>>{{QStringLiteral("ok (no update)"), 200}}));
    const AuditLog::Entry& entry = auditLog->entries().first();
    EXPECT_EQ(entry.type, AuditLog::CallType::update);
    EXPECT_EQ(entry.endpointHost, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(entry.endpointPath, QStringLiteral("/appcast.xml"));
}

TEST_F(UpdaterAuditDelegateTest, VerifiedUpdateIsDownloadedAndHandedToTheUser) {
    const QByteArray package = "ELF-bytes";
    servePackage(package);
    serveFeed(feedItem(QStringLiteral("42"), QStringLiteral("1.2.0"), package, key) +
              feedItem(QStringLiteral("40"), QStringLiteral("1.0.0"), package, key));
    QSignalSpy progress(updater.get(), &UpdateFeed::downloadProgress);
    check();

    EXPECT_EQ(states,
              (QList<State>{State::checking(), State::updateAvailable(QStringLiteral("1.2.0")),
                            State::downloaded(QStringLiteral("1.2.0"))}));
    // The audit names the build, the menu the display version.
    EXPECT_EQ(
        audits(),
        (QList<std::pair<QString, qint64>>{{QStringLiteral("ok (update available: 42)"), 200}}));
    EXPECT_FALSE(progress.isEmpty());
    const QString file = QDir(downloadFolder).filePath(QStringLiteral("Voxmire-42.AppImage"));
    ASSERT_EQ(updater->readyFile(), file);
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), package);
    EXPECT_EQ(saved.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    updater->checkForUpdates();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return !installer.installed.isEmpty(); }));
    EXPECT_EQ(installer.installed, QStringList{file});
}

TEST_F(UpdaterAuditDelegateTest, UnreachableFeedIsAFailedCheck) {
    server.serve(QStringLiteral("/appcast.xml"), {500, "down"});
    check();

    EXPECT_EQ(states, QList<State>{State::checkFailed()});
    EXPECT_EQ(audits(),
              (QList<std::pair<QString, qint64>>{
                  {QStringLiteral("error: The update feed could not be loaded (HTTP 500)."), -1}}));
}

TEST_F(UpdaterAuditDelegateTest, NothingUnverifiedIsOffered) {
    const QByteArray package = "ELF-bytes";
    const QByteArray tampered = "ELF-bytez";
    struct Case {
        QByteArray signature;
        QList<State> states;
        QStringList outcomes;
    };
    const std::vector<Case> cases = {
        {SignedRelease::make(key, QStringLiteral("42"), QStringLiteral("1.2.0"), packageUrl(),
                             tampered)
             .signature,
         {State::checking(), State::updateAvailable(QStringLiteral("1.2.0")), State::checkFailed()},
         {QStringLiteral("ok (update available: 42)"),
          QStringLiteral(
              "error: The signature of the update 1.2.0 is not valid — it was discarded.")}},
        {SignedRelease::make(SigningKey(), QStringLiteral("42"), QStringLiteral("1.2.0"),
                             packageUrl(), package)
             .signature,
         {State::checking(), State::updateAvailable(QStringLiteral("1.2.0")), State::checkFailed()},
         {QStringLiteral("ok (update available: 42)"),
          QStringLiteral(
              "error: The signature of the update 1.2.0 is not valid — it was discarded.")}},
        {"not base64!",
         {State::checking(), State::updateAvailable(QStringLiteral("1.2.0")), State::checkFailed()},
         {QStringLiteral("ok (update available: 42)"),
          QStringLiteral(
              "error: The signature of the update 1.2.0 is not valid — it was discarded.")}},
        {{},
         {State::checking(), State::checkFailed()},
         {QStringLiteral("error: The update 1.2.0 is not signed — it was not downloaded.")}},
    };
    servePackage(package);
    for (const Case& c : cases) {
        states.clear();
        auditLog->clearAll();
        serveFeed(
            feedItem(QStringLiteral("42"), QStringLiteral("1.2.0"), package, key, c.signature));
        check();
        EXPECT_EQ(states, c.states) << c.signature.toStdString();
        QStringList outcomes;
        for (const auto& [outcome, status] : audits()) {
            outcomes.append(outcome);
            EXPECT_EQ(status, outcome.startsWith(QLatin1String("error")) ? -1 : 200);
        }
        EXPECT_EQ(outcomes, c.outcomes);
        EXPECT_TRUE(updater->readyFile().isEmpty());
    }
    EXPECT_FALSE(
        QFile::exists(QDir(downloadFolder).filePath(QStringLiteral("Voxmire-42.AppImage"))));
    updater->checkForUpdates();
    EXPECT_TRUE(installer.installed.isEmpty());
}

// A package refused before its download is named in the menu with the reason.
TEST_F(UpdaterAuditDelegateTest, ARefusedPackageSaysWhy) {
    const QByteArray package = "ELF-bytes";
    servePackage(package);
    serveFeed(feedItem(QStringLiteral("42"), QStringLiteral("1.2.0"), package, key));
    UpdateFeed::Config config{server.url(QStringLiteral("/appcast.xml")), key.publicBase64(),
                              QStringLiteral("41"), downloadFolder};
    config.largestPackage = package.size() - 1;
    updater = std::make_unique<UpdateFeed>(config, installer, clock);
    updater->setDelegate(delegate.get());
    check();
    EXPECT_EQ(states,
              (QList<State>{State::checking(), State::updateAvailable(QStringLiteral("1.2.0")),
                            State::tooLarge(QStringLiteral("1.2.0"))}));
}

TEST_F(UpdaterAuditDelegateTest, AutomaticChecksRunAtOnceAndEveryDay) {
    serveFeed(feedItem(QStringLiteral("41"), QStringLiteral("1.1.0"), "ELF-bytes", key));
    const auto feedRequests = [this] {
        return server.requestsTo(QStringLiteral("/appcast.xml")).size();
    };
    updater->startAutomaticChecks();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return audits().size() == 1; }));
    clock.advance(std::chrono::hours(23));
    QCoreApplication::processEvents();
    EXPECT_EQ(feedRequests(), 1);
    clock.advance(std::chrono::hours(1));
    ASSERT_TRUE(TestSupport::spinUntil([&] { return audits().size() == 2; }));
    EXPECT_EQ(feedRequests(), 2);
}

TEST_F(UpdaterAuditDelegateTest, WithoutAKeyNothingIsChecked) {
    serveFeed(feedItem(QStringLiteral("42"), QStringLiteral("1.2.0"), "ELF-bytes", key));
    UpdateFeed unkeyed(
        {server.url(QStringLiteral("/appcast.xml")), {}, QStringLiteral("41"), downloadFolder},
        installer, clock);
    unkeyed.setDelegate(delegate.get());
    unkeyed.startAutomaticChecks();
    EXPECT_EQ(clock.pendingCount(), 0u);
    TestSupport::await(unkeyed.checkOnce());
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(states, QList<State>{State::checkFailed()});
    EXPECT_EQ(audits(), (QList<std::pair<QString, qint64>>{
                            {QStringLiteral("error: This build has no key to verify updates — "
                                            "updates are off."),
                             -1}}));
}

// The delegate's own rules, reported to it directly.
TEST_F(UpdaterAuditDelegateTest, CheckDurationRunsFromTheFeedReport) {
    delegate->didFinishLoadingFeed(*updater);
    QCoreApplication::processEvents();
    clock.advance(std::chrono::milliseconds(1234));
    delegate->didNotFindUpdate(*updater);
    QCoreApplication::processEvents();
    clock.advance(std::chrono::milliseconds(500));
    delegate->didNotFindUpdate(*updater);
    QCoreApplication::processEvents();

    ASSERT_EQ(auditLog->entries().size(), 2);
    EXPECT_EQ(auditLog->entries()[1].durationMs, 1234);
    EXPECT_EQ(auditLog->entries()[0].durationMs, 0);
}

TEST_F(UpdaterAuditDelegateTest, OnlyTheFeedsOwnNoUpdateErrorIsIgnored) {
    delegate->didAbort(*updater,
                       {QString::fromLatin1(UpdateFeed::kErrorDomain), 1001, QStringLiteral("x")});
    QCoreApplication::processEvents();
    EXPECT_TRUE(states.isEmpty());
    EXPECT_TRUE(auditLog->entries().isEmpty());

    delegate->didAbort(*updater, {QStringLiteral("Network"), 1001, QStringLiteral("Offline.")});
    QCoreApplication::processEvents();
    EXPECT_EQ(states, QList<State>{State::checkFailed()});
    EXPECT_EQ(audits(),
              (QList<std::pair<QString, qint64>>{{QStringLiteral("error: Offline."), -1}}));
}

TEST_F(UpdaterAuditDelegateTest, AuditLogOffStillMovesTheState) {
    settings->setAuditLogRetention(SettingsStore::AuditLogRetention::off);
    UpdateItem item;
    item.version = QStringLiteral("42");
    item.displayVersion = QStringLiteral("1.2.0");
    delegate->didFindValidUpdate(*updater, item);
    QCoreApplication::processEvents();
    EXPECT_EQ(delegate->state(), State::updateAvailable(QStringLiteral("1.2.0")));
    EXPECT_TRUE(auditLog->entries().isEmpty());
}

TEST_F(UpdaterAuditDelegateTest, ResumingWithNothingPendingDoesNothing) {
    LogCapture log;
    delegate->isDictationInFlight = [] { return false; };
    delegate->resumePostponedInstall();
    EXPECT_TRUE(log.lines().isEmpty());
}

}  // namespace
