/*
 * Runs the model downloader against a fake model hub and judges it by three things: the states it
 * reports, the requests the hub received and the files left on disk. One fixture drives the
 * downloader alone; the other puts a transcription client on top, so that a load reads the file a
 * download has just installed. Both take their source, hub and downloader from a ModelHubWorld,
 * and tests set up a failure by changing that world before the next download. A download is either
 * awaited to its end or started and watched while the event loop spins.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include "Platform/Speech/ModelLoadMark.h"
#include "Platform/UserDefaults.h"
#include "Transcription/LocalTranscriptionClient.h"
#include "harness/TestSupport.h"
#include "harness/servers/EndlessBodyServer.h"
#include "harness/servers/ModelHubWorld.h"

using namespace std::chrono_literals;
using State = ModelDownloader::DownloadState;
using Kind = State::Kind;

namespace {

// The buffer starts uninitialized, so the loop has to write every index; each byte is the low
// eight bits of a fresh random number. With random content, a file joined at the wrong offset will
// practically never compare equal.
QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(QRandomGenerator::global()->generate());
    return bytes;
}

// The reference members are aliases into world_, so assigning to source_ or freeBytes_ changes
// what the next download works with. They can only be bound once world_ exists, and world_ needs
// content_ and root_, so the declaration order of the members matters.
class ModelDownloaderTest : public ::testing::Test {
protected:
    static constexpr qsizetype kModelBytes = 300'000;

    // The counter goes up before it is used, giving Models-1, Models-2 and so on, so no test finds
    // files left by an earlier one in the same process.
    ModelDownloaderTest()
        : content_(randomBytes(kModelBytes)),
          root_(
              QDir(TestSupport::testRoot()).filePath(QStringLiteral("Models-%1").arg(++counter_))),
          world_(ModelSource(), content_, root_),
          source_(world_.source),
          hub_(world_.hub),
          local_(world_.local),
          freeBytes_(world_.freeBytes),
          downloader_(world_.downloader) {
        // Connected before any download starts, so states_ begins with the very first state. The
        // list is not cleared between downloads of one test.
        QObject::connect(downloader_.get(), &ModelDownloader::stateChanged,
                         [this](const State& state) { states_ << state; });
    }

    // The warm-up posted by a ready state runs before the fixture goes away.
    ~ModelDownloaderTest() override {
        // The condition never holds, so this simply runs the event loop for the full 50 ms. Other
        // tests use the same form to give an unwanted late event time to show itself.
        TestSupport::spinUntil([] { return false; }, 50ms);
    }

    void download() { TestSupport::await(downloader_->download()); }
    QString folder() const { return ModelDownloader::modelFolder(root_, source_); }
    QString modelPath() const { return QDir(folder()).filePath(source_.fileName()); }
    // Unfinished bytes gather beside the model under this name. A finished install leaves no such
    // file, while a dropped transfer leaves one to resume from.
    QString partialPath() const { return modelPath() + QStringLiteral(".part"); }
    // Starts a download without waiting for it.
    void startDownload() {
        // The task is handed the downloader's pointer rather than the fixture, and the downloader
        // has to outlive it.
        ModelDownloader* downloader = downloader_.get();
        startTask([downloader] { return downloader->download(); });
    }
    // Asks about the files under the root and not about the downloader's state, so tests can check
    // the two against each other.
    bool installed() const {
        return ModelDownloader::installedModelFolder(root_, source_).has_value();
    }

    static inline int counter_ = 0;
    QByteArray content_;
    QString root_;
    ModelHubWorld world_;
    ModelSource& source_;
    FakeModelHub& hub_;
    FakeLocalTranscriber& local_;
    qint64& freeBytes_;
    std::unique_ptr<ModelDownloader>& downloader_;
    QList<State> states_;
};

TEST_F(ModelDownloaderTest, InstallsThroughTheRedirectWithProgressThenWarmsUpOnce) {
    download();
    ASSERT_EQ(downloader_->state(), State::ready(folder()));
    EXPECT_TRUE(installed());
    QFile model(modelPath());
    ASSERT_TRUE(model.open(QIODevice::ReadOnly));
    EXPECT_EQ(model.readAll(), content_);
    EXPECT_FALSE(QFileInfo::exists(partialPath()));
    // The hub answers the resolve request with a redirect to /cdn/, so one install shows up as one
    // request of each kind.
    EXPECT_EQ(hub_.requestsTo(QStringLiteral("/cdn/")).size(), 1);
    // The listing and the file at the pinned commit, never at a branch.
    const QString commit = QString::fromLatin1(ModelHubWorld::kCommit);
    EXPECT_EQ(
        hub_.requestsTo(QStringLiteral("/api/models/%1/tree/%2").arg(source_.repositoryID, commit))
            .size(),
        1);
    EXPECT_EQ(
        hub_.requestsTo(QStringLiteral("/%1/resolve/%2/").arg(source_.repositoryID, commit)).size(),
        1);

    // Four is the least a good run can report: checking disk space, one downloading step,
    // verifying and ready. It also keeps the index size() - 2 below in range.
    ASSERT_GE(states_.size(), 4);
    EXPECT_EQ(states_.first().kind, Kind::checkingDiskSpace);
    EXPECT_EQ(states_[states_.size() - 2].kind, Kind::verifying);
    // Starting below zero lets a first progress of 0 pass. If no downloading state came at all,
    // last would stay at -1 and the final comparison with 1.0 would fail.
    double last = -1;
    for (const State& state : states_)
        if (state.kind == Kind::downloading) {
            EXPECT_GE(state.progress, last);
            last = state.progress;
        }
    EXPECT_DOUBLE_EQ(last, 1.0);
    EXPECT_EQ(downloader_->downloadBytes(), kModelBytes);

    // The warm-up follows the ready state through the event loop, so it may not have happened yet
    // when download() returns.
    ASSERT_TRUE(TestSupport::spinUntil([&] { return local_.loads > 0; }));
    EXPECT_EQ(local_.loads, 1);
    EXPECT_EQ(local_.loadsWithoutGate, 0);

    // A second download reaching ready again warms up no more; after a removal it does.
    download();
    TestSupport::spinUntil([] { return false; }, 100ms);
    EXPECT_EQ(local_.loads, 1);
    downloader_->deleteModel();
    download();
    ASSERT_TRUE(TestSupport::spinUntil([&] { return local_.loads == 2; }));
}

TEST_F(ModelDownloaderTest, NeedsTwiceTheListedSizeFree) {
    // Tests both sides of the limit: 600,000 free bytes are enough for a 300,000 byte model and
    // 599,999 are not. The message shows 600 KB for both amounts because the missing byte is lost
    // in rounding.
    freeBytes_ = 2 * kModelBytes;
    download();
    EXPECT_EQ(downloader_->state().kind, Kind::ready);

    downloader_->deleteModel();
    freeBytes_ = 2 * kModelBytes - 1;
    download();
    EXPECT_EQ(downloader_->state(), State::failed(QStringLiteral(
                                        "Not enough free disk space — Voxmire needs about 600 KB "
                                        "free to install on-device mode (you have 600 KB).")));
    EXPECT_TRUE(hub_.requestsTo(QStringLiteral("/cdn/")).size() == 1) << "no second transfer";
}

TEST_F(ModelDownloaderTest, AListingThatDisagreesWithThePinIsRefusedBeforeAnyTransfer) {
    const QByteArray realSha256 = world_.pins.first().sha256;
    // Each pair gets one thing wrong: first the right size with a false checksum, then 300,001
    // bytes with the real checksum. Either mismatch must be enough for a refusal by itself.
    for (const auto& [size, sha256] :
         {std::pair{kModelBytes, QByteArray(64, 'a')}, std::pair{kModelBytes + 1, realSha256}}) {
        hub_.setListed(size, sha256);
        download();
        EXPECT_EQ(downloader_->state(),
                  State::failed(
                      QStringLiteral(
                          "The model hub lists %1 with a size or checksum other than the one this "
                          "version of Voxmire expects — it wasn't downloaded.")
                          .arg(source_.fileName())));
    }
    EXPECT_TRUE(hub_.requestsTo(QStringLiteral("/cdn/")).isEmpty());
    EXPECT_TRUE(
        hub_.requestsTo(QStringLiteral("/%1/resolve/").arg(source_.repositoryID)).isEmpty());
    // The refusal comes before the model folder is created, so nothing is left to tidy up.
    EXPECT_FALSE(QFileInfo::exists(folder()));
}

TEST_F(ModelDownloaderTest, AWrongChecksumIsNeverReadyAndStartsAfresh) {
    // The hub agrees with the pin, and then serves other bytes.
    world_.pins.first().sha256 = QByteArray(64, 'a');
    hub_.setListed(kModelBytes, QByteArray(64, 'a'));
    download();
    EXPECT_EQ(downloader_->state(),
              State::failed(QStringLiteral(
                  "The downloaded model didn't match the hub's checksum — try again.")));
    EXPECT_FALSE(installed());
    EXPECT_FALSE(QFileInfo::exists(modelPath()));
    // The partial file must go as well, or the next attempt would resume from bytes already known
    // to be wrong.
    EXPECT_FALSE(QFileInfo::exists(partialPath()));
}

TEST_F(ModelDownloaderTest, ADroppedTransferIsNeverReadyAndResumesWithARange) {
    // The first transfer breaks off after 100,000 of 300,000 bytes. The partial file keeps exactly
    // that length, which becomes the offset of the next request.
    hub_.dropNextTransferAfter(100'000);
    download();
    EXPECT_EQ(downloader_->state().kind, Kind::failed);
    EXPECT_FALSE(installed());
    EXPECT_EQ(QFileInfo(partialPath()).size(), 100'000);

    download();
    EXPECT_EQ(downloader_->state().kind, Kind::ready);
    const auto transfers = hub_.requestsTo(QStringLiteral("/cdn/"));
    ASSERT_EQ(transfers.size(), 2);
    // Offsets count from zero, so 100000- asks for the byte after the last one held and on to the
    // end, 200,000 bytes in all. Comparing the whole file afterwards shows that the join has
    // neither gap nor overlap.
    EXPECT_EQ(transfers[1].headers.value("range"), "bytes=100000-");
    QFile model(modelPath());
    ASSERT_TRUE(model.open(QIODevice::ReadOnly));
    EXPECT_EQ(model.readAll(), content_);
}

TEST_F(ModelDownloaderTest, AFileCutShortOnDiskIsNotInstalled) {
    download();
    ASSERT_TRUE(installed());
    QFile model(modelPath());
    ASSERT_TRUE(model.open(QIODevice::ReadWrite));
    // Only the model's length changes, to 150,000 bytes; whatever else the install put in the
    // folder stays. The answer therefore has to depend on the file itself.
    model.resize(kModelBytes / 2);
    model.close();
    EXPECT_FALSE(installed());
    EXPECT_FALSE(downloader_->installedModelFile().has_value());
}

TEST_F(ModelDownloaderTest, CancelStopsASlowTransferAndReturnsToIdle) {
    hub_.setPace(10'000, 20ms);
    startDownload();
    // Waiting for progress above zero makes the cancel land in the middle of the transfer rather
    // than before its first bytes.
    ASSERT_TRUE(TestSupport::spinUntil([&] {
        return downloader_->state().kind == Kind::downloading && downloader_->state().progress > 0;
    }));
    downloader_->cancel();
    // Read without spinning the event loop: cancel() must have set the state by the time it
    // returns.
    EXPECT_EQ(downloader_->state(), State::idle());
    TestSupport::spinUntil([] { return false; }, 300ms);
    EXPECT_EQ(downloader_->state(), State::idle()) << "a late step never moves it on";
    EXPECT_FALSE(installed());
    // QFileInfo gives 0 for a missing file, so this holds whether the partial file is kept or
    // removed.
    EXPECT_LT(QFileInfo(partialPath()).size(), kModelBytes);
}

TEST_F(ModelDownloaderTest, RemovingDuringADownloadCancelsItFirst) {
    hub_.setPace(10'000, 20ms);
    startDownload();
    ASSERT_TRUE(
        TestSupport::spinUntil([&] { return downloader_->state().kind == Kind::downloading; }));
    // The state is idle as soon as the call returns, but the folder is checked only after another
    // 300 ms, when a transfer still running would have had time to write it again.
    downloader_->deleteModel();
    EXPECT_EQ(downloader_->state(), State::idle());
    TestSupport::spinUntil([] { return false; }, 300ms);
    EXPECT_FALSE(QFileInfo::exists(folder())) << "the removal is not undone by the transfer";
    EXPECT_EQ(downloader_->state(), State::idle());
}

TEST_F(ModelDownloaderTest, ASecondDownloadWhileOneRunsChangesNothing) {
    hub_.setPace(50'000, 20ms);
    startDownload();
    ASSERT_TRUE(
        TestSupport::spinUntil([&] { return downloader_->state().kind == Kind::downloading; }));
    // This await ends while the first download is still running, so the second call returns early
    // instead of waiting for the first. The single listing request at the end shows that it never
    // reached the hub.
    download();
    EXPECT_EQ(downloader_->state().kind, Kind::downloading);
    ASSERT_TRUE(TestSupport::spinUntil([&] { return downloader_->state().kind == Kind::ready; }));
    EXPECT_EQ(hub_.requestsTo(QStringLiteral("/api/")).size(), 1);
}

TEST_F(ModelDownloaderTest, RefusesARedirectAwayFromHttps) {
    hub_.setRedirectTarget(QUrl(QStringLiteral("http://example.com/model.bin")));
    download();
    EXPECT_EQ(
        downloader_->state(),
        State::failed(QStringLiteral("The model hub redirected to an address that isn't HTTPS.")));
    EXPECT_FALSE(installed());
}

TEST_F(ModelDownloaderTest, AVariantWithoutAPinComesOnlyFromARepositoryTheUserChose) {
    // With no pin and no chosen repository the refusal comes before any request, so not even the
    // listing is fetched.
    world_.pins.clear();
    download();
    EXPECT_EQ(downloader_->state(),
              State::failed(QStringLiteral("%1 isn't a model this version of Voxmire offers.")
                                .arg(source_.variantName)));
    EXPECT_TRUE(hub_.requests().isEmpty());

    // Chosen by name, it is taken as the hub lists it today.
    source_.repositoryChosen = true;
    download();
    EXPECT_EQ(downloader_->state(), State::ready(folder()));
    EXPECT_EQ(hub_.requestsTo(QStringLiteral("/api/models/%1/tree/main").arg(source_.repositoryID))
                  .size(),
              1);
    EXPECT_EQ(hub_.requestsTo(QStringLiteral("/%1/resolve/main/").arg(source_.repositoryID)).size(),
              1);

    // The variant gives the file its name, here ggml-none.bin, which the hub's listing lacks.
    source_.variantName = QStringLiteral("ggml-none");
    download();
    EXPECT_EQ(downloader_->state(),
              State::failed(QStringLiteral("The model hub has no file ggml-none.bin in %1.")
                                .arg(source_.repositoryID)));
}

// A hostile hub or download host cannot fill memory or the disk: the listing is cut at a size
// no listing reaches and the file at its listed size, and neither is installed.
TEST_F(ModelDownloaderTest, AnEndlessListingOrFileIsCutAtItsLimit) {
    EndlessBodyServer endless;
    // The endpoint is kept so that it can be put back: the first half takes the listing from the
    // endless server, the second takes a good listing from the hub and only the file from the
    // endless server.
    const QUrl hub = source_.endpoint;
    source_.endpoint = endless.url(QString());
    download();
    const State cut = State::failed(
        QStringLiteral("The model hub sent more data than it listed — the transfer was stopped."));
    EXPECT_EQ(downloader_->state(), cut);

    source_.endpoint = hub;
    hub_.setRedirectTarget(endless.url(QStringLiteral("/cdn/model.bin")));
    download();
    EXPECT_EQ(downloader_->state(), cut);
    EXPECT_FALSE(installed());
    EXPECT_LE(QFileInfo(partialPath()).size(), kModelBytes);
    // One hang-up for the listing and one for the file: the downloader closes each connection
    // instead of reading on. The server may notice this later, hence the wait.
    EXPECT_TRUE(TestSupport::spinUntil([&] { return endless.hangUps() == 2; }));
}

TEST_F(ModelDownloaderTest, ADamagedModelIsRemovedAndOfferedForDownloadAgain) {
    download();
    ASSERT_TRUE(installed());
    // The first warm-up has to be over before the mark is placed, and the later wait for a second
    // load counts from here.
    ASSERT_TRUE(TestSupport::spinUntil([&] { return local_.loads == 1; }));
    // As a load that ended the process leaves it: it holds for this file only.
    QFile loadMark(ModelLoadMark::pathOf(modelPath()));
    ASSERT_TRUE(loadMark.open(QIODevice::WriteOnly));
    loadMark.close();

    // The model and its mark must both go, so that the mark cannot count against the file
    // downloaded next.
    downloader_->discardDamagedModel();
    EXPECT_EQ(downloader_->state(),
              State::failed(QStringLiteral("Couldn't load the on-device model: the model file is "
                                           "damaged — download it again.")));
    EXPECT_FALSE(installed());
    EXPECT_FALSE(QFileInfo::exists(modelPath()));
    EXPECT_FALSE(loadMark.exists());

    download();
    EXPECT_EQ(downloader_->state(), State::ready(folder()));
    ASSERT_TRUE(TestSupport::spinUntil([&] { return local_.loads == 2; })) << "warmed up again";
}

TEST_F(ModelDownloaderTest, ADamageReportDuringADownloadLeavesItToReplaceTheFile) {
    hub_.setPace(10'000, 20ms);
    startDownload();
    ASSERT_TRUE(
        TestSupport::spinUntil([&] { return downloader_->state().kind == Kind::downloading; }));
    downloader_->discardDamagedModel();
    EXPECT_EQ(downloader_->state().kind, Kind::downloading);
    ASSERT_TRUE(TestSupport::spinUntil([&] { return downloader_->state().kind == Kind::ready; }));
    EXPECT_TRUE(installed());
}

// The application's on-device client on the generated model as the downloader installs it
// from the hub, told of a damaged model as the application's is.
class InstalledModelLoadTest : public ::testing::Test {
protected:
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. If the file
    // doesn't open, the test is marked as failed and the model is empty.
    static QByteArray generatedModel() {
        QFile file(QStringLiteral(WHISPER_TEST_MODEL));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    // The callbacks reach into world_ when they are called, so world_ must outlive client_.
    // Declaring client_ last ensures this, since members are destroyed in reverse order.
    InstalledModelLoadTest()
        : world_(ModelSource(), generatedModel(),
                 QDir(TestSupport::testRoot())
                     .filePath(QStringLiteral("Installed-%1").arg(++counter_))),
          client_(LocalTranscriptionClient::Dependencies{
              .installedModelFile = [this] { return world_.downloader->installedModelFile(); },
              .canRunOnDevice = [] { return true; },
              .loadRecognizer =
                  [](const QString& path) {
                      // The file goes through the real recognizer here, not a fake one, so the
                      // tests cover how it deals with a mark.
                      return WhisperRecognizer::load(path, QStringLiteral(MODEL_LOAD_PROBE));
                  },
              .discardDamagedModel = [this] { world_.downloader->discardDamagedModel(); },
              .threads = 1,
          }) {}

    // Installs the model; answers the marks's path.
    QString install() {
        TestSupport::await(world_.downloader->download());
        EXPECT_EQ(world_.downloader->state().kind, Kind::ready);
        return ModelLoadMark::pathOf(modelPath());
    }
    QString modelPath() const {
        return QDir(world_.downloader->modelFolder()).filePath(world_.source.fileName());
    }
    Result<void, LocalTranscribeError> load() { return TestSupport::await(client_.load()); }

    static inline int counter_ = 0;
    ModelHubWorld world_;
    LocalTranscriptionClient client_;
};

TEST_F(InstalledModelLoadTest, AMarkLeftBesideTheSoundModelLoadsItWithoutADownload) {
    const QString mark = install();
    // As a load killed from outside leaves it: nobody holds it.
    QFile left(mark);
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.close();
    // Counted after the install, so any request the load causes would make the numbers differ.
    const qsizetype requests = world_.hub.requests().size();

    const auto loaded = load();
    // The message is evaluated only when the assertion fails, so error() is not asked of a
    // successful result.
    ASSERT_TRUE(loaded) << loaded.error().message.toStdString();
    EXPECT_EQ(world_.downloader->state().kind, Kind::ready);
    EXPECT_TRUE(world_.downloader->installedModelFile());
    EXPECT_EQ(world_.hub.requests().size(), requests) << "nothing is downloaded again";
}

TEST_F(InstalledModelLoadTest, AFolderAtTheMarkLeavesTheDownloadInstalled) {
    // The mark's path is known before the model exists. mkpath also creates the missing parents,
    // so the download has to install into a folder that is already there and holds a foreign
    // entry.
    const QString mark = ModelLoadMark::pathOf(modelPath());
    ASSERT_TRUE(QDir().mkpath(mark));
    install();

    const auto refused = load();
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.endsWith(
        QStringLiteral("its load mark %1 is not a regular file — remove it").arg(mark)));
    // A refused load is not a damaged model: the state stays ready and the file is kept, so
    // clearing the obstacle is enough to load without a download.
    EXPECT_EQ(world_.downloader->state().kind, Kind::ready);
    EXPECT_TRUE(world_.downloader->installedModelFile());

    // rmdir removes only an empty folder, so this also shows that nothing was written inside it.
    ASSERT_TRUE(QDir().rmdir(mark));
    const auto loaded = load();
    EXPECT_TRUE(loaded) << loaded.error().message.toStdString();
}

TEST(ModelFolder, FollowsTheRepositoryAndVariantAndIsSharedByEveryBuild) {
    ModelSource source;
    // The repository's own slash makes two levels, ggerganov and whisper.cpp, with the variant as
    // the last one. Variants of the same name from different repositories therefore stay apart.
    EXPECT_EQ(ModelDownloader::modelFolder(QStringLiteral("/r"), source),
              QStringLiteral("/r/models/ggerganov/whisper.cpp/ggml-large-v3-turbo-q5_0"));
    EXPECT_TRUE(ModelDownloader::defaultModelsRoot().endsWith(QStringLiteral("/Voxmire/Models")));
    EXPECT_EQ(ModelDownloader::folderSize(QStringLiteral("/nonexistent-folder")), 0);
}

TEST(ModelFolder, TheDefaultVariantIsPinnedByTheBuildAndAChosenRepositoryIsNot) {
    const auto pin = ModelSource().pinIn(ModelSource::offeredVariants());
    ASSERT_TRUE(pin);
    // Both values are hex text: 40 characters for a Git commit and 64 for the 32 bytes of a
    // SHA-256.
    EXPECT_EQ(pin->commit.size(), 40);
    EXPECT_EQ(pin->sha256.size(), 64);
    EXPECT_GT(pin->size, 0);

    UserDefaults defaults(QDir(TestSupport::testRoot()).filePath(QStringLiteral("pins.json")));
    EXPECT_FALSE(ModelSource::fromDefaults(defaults).repositoryChosen);
    // Setting a variant alone does not count as choosing a repository; only the modelRepository
    // setting does, and from then on the build's pins no longer apply.
    defaults.set(QStringLiteral("modelVariant"), QStringLiteral("ggml-base"));
    EXPECT_FALSE(ModelSource::fromDefaults(defaults).repositoryChosen);
    defaults.set(QStringLiteral("modelRepository"), QStringLiteral("someone/models"));
    const ModelSource chosen = ModelSource::fromDefaults(defaults);
    EXPECT_TRUE(chosen.repositoryChosen);
    EXPECT_FALSE(chosen.pinIn(ModelSource::offeredVariants()));
}

TEST(ModelFolder, AModelFileWithoutItsMarkerIsNotInstalled) {
    ModelSource source;
    const QString root = QDir(TestSupport::testRoot()).filePath(QStringLiteral("unmarked"));
    const QString folder = ModelDownloader::modelFolder(root, source);
    QDir().mkpath(folder);
    QFile model(QDir(folder).filePath(source.fileName()));
    ASSERT_TRUE(model.open(QIODevice::WriteOnly));
    model.write("weights");
    model.close();
    EXPECT_FALSE(ModelDownloader::installedModelFolder(root, source));
    // Shows that the file really is in the folder, so it was not turned down for being absent.
    EXPECT_GT(ModelDownloader::folderSize(folder), 0);
}

}  // namespace
