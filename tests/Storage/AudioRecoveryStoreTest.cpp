#include <gtest/gtest.h>
#include <sys/time.h>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include "Storage/AudioRecoveryStore.h"
#include "Storage/CaptureFiles.h"
#include "Storage/KeptTakeAudio.h"
#include "StorageFixture.h"
#include "harness/TestSupport.h"

namespace {

using Mode = AudioRecoveryStore::TranscriptionMode;
using Entry = AudioRecoveryStore::Entry;

const QString kIndex = QStringLiteral("audio-recovery-index.json");
const QString kPendingKey = QStringLiteral("audioRecovery.pendingDeletions");
const QString kMarkKey = QStringLiteral("audioRecovery.erasedBefore");

class AudioRecoveryStoreTest : public StorageFixture {
protected:
    void SetUp() override {
        StorageFixture::SetUp();
        sources = QFileInfo(folder).path() + QStringLiteral("/sources");
        QDir().mkpath(sources);
    }

    void relaunch() { store = std::make_unique<AudioRecoveryStore>(folder, *defaults, clock); }

    QString audio(const QString& name) const {
        return file(QStringLiteral("audio-recovery/") + name);
    }

    // A source audio file named `name`, dated `age` seconds before now.
    QString source(const QString& name, qint64 age = 0) const {
        const QString path = sources + QLatin1Char('/') + name;
        writeFile(path, "RIFF-audio");
        setModified(path, clock.now().addSecs(-age));
        return path;
    }

    static void setModified(const QString& path, const QDateTime& when) {
        const timeval times[2] = {{when.toSecsSinceEpoch(), 0}, {when.toSecsSinceEpoch(), 0}};
        ::utimes(QFile::encodeName(path).constData(), times);
    }

    bool add(const QString& path, std::optional<QDateTime> at = std::nullopt,
             std::optional<Mode> mode = Mode::cloud) {
        return TestSupport::await(store->add(path, mode, 12, QStringLiteral("Editor"), std::nullopt,
                                             QStringLiteral("upload failed"), at));
    }

    static QString captureName(int n, const QString& mode = QStringLiteral("cloud")) {
        return CaptureFiles::captureFileBaseName(mode, uuid(n));
    }

    QString sources;
    std::unique_ptr<AudioRecoveryStore> store;
};

TEST_F(AudioRecoveryStoreTest, AddedAudioIsCopiedPrivatelyUnderItsCaptureName) {
    relaunch();
    const QString capture =
        source(captureName(1, QStringLiteral("local")) + QStringLiteral(".wav"));
    ASSERT_TRUE(add(capture));
    ASSERT_TRUE(add(capture));
    ASSERT_EQ(store->entries().size(), 2);
    const Entry& second = store->entries()[0];
    const Entry& first = store->entries()[1];
    EXPECT_EQ(first.audioFilename, captureName(1) + QStringLiteral(".wav"));
    EXPECT_EQ(second.audioFilename,
              CaptureFiles::captureFileBaseName(QStringLiteral("cloud"), second.id) +
                  QStringLiteral(".wav"));
    EXPECT_EQ(first.sourceCapture, uuid(1).toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(second.sourceCapture, first.sourceCapture);
    EXPECT_EQ(first.timestamp, clock.now());
    EXPECT_TRUE(QFile::exists(capture));
    EXPECT_EQ(QFileInfo(audio(first.audioFilename)).permissions() & 0x0077, 0);
    EXPECT_EQ(store->audioURL(first), audio(first.audioFilename));

    ASSERT_TRUE(add(source(QStringLiteral("take"))));
    const Entry& plain = store->entries()[0];
    EXPECT_EQ(plain.audioFilename,
              CaptureFiles::captureFileBaseName(QStringLiteral("cloud"), plain.id) +
                  QStringLiteral(".m4a"));
    EXPECT_FALSE(plain.sourceCapture);
    EXPECT_EQ(QDir(audio(QString())).entryList(QDir::Files | QDir::Hidden).size(), 3);

    QFile::remove(audio(plain.audioFilename));
    EXPECT_FALSE(store->audioURL(plain));
}

TEST_F(AudioRecoveryStoreTest, RetentionDropsTheOldestAndDeletesItsCopy) {
    relaunch();
    EXPECT_FALSE(add(source(QStringLiteral("old.wav")), clock.now().addSecs(-604801)));
    EXPECT_TRUE(store->entries().isEmpty());
    EXPECT_TRUE(store->copyFailures().isEmpty());
    EXPECT_TRUE(QDir(audio(QString())).isEmpty());

    for (int n = 0; n < AudioRecoveryStore::kLimit; ++n)
        ASSERT_TRUE(add(source(QStringLiteral("t%1.wav").arg(n)), clock.now().addSecs(-100 + n)));
    const QString oldest = store->entries().last().audioFilename;
    ASSERT_TRUE(add(source(QStringLiteral("new.wav")), clock.now()));
    EXPECT_EQ(store->entries().size(), AudioRecoveryStore::kLimit);
    EXPECT_FALSE(QFile::exists(audio(oldest)));
    EXPECT_FALSE(add(source(QStringLiteral("older.wav")), clock.now().addSecs(-1000)));
    EXPECT_EQ(QDir(audio(QString())).entryList(QDir::Files).size(), AudioRecoveryStore::kLimit);
}

TEST_F(AudioRecoveryStoreTest, AFailedCopyIsReportedThroughCopyFailures) {
    relaunch();
    const QString missing = sources + QStringLiteral("/gone.wav");
    EXPECT_FALSE(add(missing));
    EXPECT_TRUE(store->copyFailures().contains(missing));
    EXPECT_TRUE(store->entries().isEmpty());
    EXPECT_TRUE(store->takeCopyFailure(missing));
}

TEST_F(AudioRecoveryStoreTest, RemoveAndClearDeleteTheCopies) {
    relaunch();
    ASSERT_TRUE(add(source(QStringLiteral("a.wav"))));
    ASSERT_TRUE(add(source(QStringLiteral("b.wav"))));
    const QByteArray index = readFile(file(kIndex));
    store->remove(QUuid::createUuid());
    EXPECT_EQ(readFile(file(kIndex)), index);

    const Entry gone = store->entries().first();
    store->remove(gone.id);
    EXPECT_FALSE(QFile::exists(audio(gone.audioFilename)));
    writeFile(audio(QStringLiteral(".hidden")), "x");
    store->clearAll();
    EXPECT_TRUE(store->entries().isEmpty());
    EXPECT_TRUE(QDir(audio(QString()))
                    .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden)
                    .isEmpty());
    EXPECT_FALSE(defaults->contains(kPendingKey));
}

TEST_F(AudioRecoveryStoreTest, AnUndecodableIndexIsSetAsideAndTheFilesTakenIn) {
    QJsonObject bad =
        Entry{uuid(1), clock.now(), QStringLiteral("a.wav"), {}, {}, {}, QStringLiteral("x"),
              {},      {}}
            .toJson();
    bad.insert(QStringLiteral("originMode"), QStringLiteral("psychic"));
    const std::vector<std::pair<const char*, QByteArray>> damages = {
        {"truncated", QByteArrayLiteral("[{\"id\":")},
        {"wrong type", QByteArrayLiteral("{\"entries\":[]}")},
        {"unknown mode", QJsonDocument(QJsonArray{bad}).toJson()},
    };
    for (const auto& [label, damaged] : damages) {
        SCOPED_TRACE(label);
        QDir(folder).removeRecursively();
        writeFile(file(kIndex), damaged);
        for (int n = 0; n < 22; ++n) {
            const QString name = captureName(n) + QStringLiteral(".wav");
            writeFile(audio(name), "x");
            setModified(audio(name), clock.now().addSecs(-10 * n));
        }
        writeFile(audio(QStringLiteral("ancient.wav")), "x");
        setModified(audio(QStringLiteral("ancient.wav")), clock.now().addSecs(-604801));

        relaunch();
        ASSERT_EQ(store->entries().size(), AudioRecoveryStore::kLimit);
        const Entry& newest = store->entries().first();
        EXPECT_EQ(newest.audioFilename, captureName(0) + QStringLiteral(".wav"));
        EXPECT_EQ(newest.failureOutcome, QStringLiteral("found again after a restart"));
        EXPECT_EQ(newest.originMode, Mode::cloud);
        EXPECT_EQ(newest.sourceCapture, uuid(0).toString(QUuid::WithoutBraces).toUpper());
        EXPECT_EQ(store->entries().last().audioFilename, captureName(19) + QStringLiteral(".wav"));
        EXPECT_FALSE(QFile::exists(audio(captureName(21) + QStringLiteral(".wav"))));
        EXPECT_FALSE(QFile::exists(audio(QStringLiteral("ancient.wav"))));
        const QStringList aside = namesStartingWith(kIndex + QStringLiteral(".unreadable-"));
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readFile(file(aside.first())), damaged);
        EXPECT_EQ(readArray(file(kIndex)).size(), AudioRecoveryStore::kLimit);
    }
}

TEST_F(AudioRecoveryStoreTest, NamesFromTheIndexOrTheDefaultsNeverReachOutside) {
    const QString outside = file(QStringLiteral("victim.wav"));
    const QString absolute = QFileInfo(folder).path() + QStringLiteral("/absolute.wav");
    writeFile(outside, "keep");
    writeFile(absolute, "keep");
    QJsonArray index;
    for (const QString& name : {QStringLiteral("../victim.wav"), absolute})
        index.append(
            Entry{QUuid::createUuid(), clock.now(), name, {}, {}, {}, QStringLiteral("x"), {}, {}}
                .toJson());
    writeFile(file(kIndex), QJsonDocument(index).toJson());
    QDir().mkpath(audio(QString()));
    defaults->set(kPendingKey, QStringList{QStringLiteral("../victim.wav"), absolute,
                                           QStringLiteral(".."), QString()});
    relaunch();
    EXPECT_TRUE(store->entries().isEmpty());
    EXPECT_TRUE(store->filesToDelete().isEmpty());
    TestSupport::await(store->prune(clock.now()));
    store->clearAll();
    EXPECT_EQ(readFile(outside), QByteArray("keep"));
    EXPECT_EQ(readFile(absolute), QByteArray("keep"));
}

TEST_F(AudioRecoveryStoreTest, AnOwedDeletionSurvivesARestart) {
    relaunch();
    ASSERT_TRUE(add(source(QStringLiteral("a.wav"))));
    const QString name = store->entries().first().audioFilename;
    defaults->set(kPendingKey, QStringList{name});
    relaunch();
    EXPECT_TRUE(store->entries().isEmpty());
    EXPECT_EQ(readArray(file(kIndex)).size(), 0);
    EXPECT_FALSE(QFile::exists(audio(name)));
    EXPECT_FALSE(defaults->contains(kPendingKey));
}

TEST_F(AudioRecoveryStoreTest, ClearingAnUnlistableFolderMarksItsFilesAsErased) {
    relaunch();
    writeFile(audio(QString()).chopped(1), "not a folder");
    store->clearAll();
    ASSERT_TRUE(defaults->contains(kMarkKey));

    QFile::remove(audio(QString()).chopped(1));
    writeFile(audio(QStringLiteral("before.wav")), "x");
    setModified(audio(QStringLiteral("before.wav")), clock.now().addSecs(-5));
    clock.advance(std::chrono::seconds(10));
    writeFile(audio(QStringLiteral("after.wav")), "x");
    setModified(audio(QStringLiteral("after.wav")), clock.now());
    relaunch();
    EXPECT_FALSE(QFile::exists(audio(QStringLiteral("before.wav"))));
    ASSERT_EQ(store->entries().size(), 1);
    EXPECT_EQ(store->entries().first().audioFilename, QStringLiteral("after.wav"));
    EXPECT_FALSE(defaults->contains(kMarkKey));
}

TEST_F(AudioRecoveryStoreTest, MenuLabelsShortenTheOutcome) {
    const QString longOutcome = QStringLiteral("network: ") + QString(70, QLatin1Char('x'));
    struct Case {
        std::optional<qint64> seconds;
        std::optional<QString> app;
        QString outcome;
        QString label;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, QStringLiteral("no speech detected (audio saved)"),
         QStringLiteral("?s · no speech detected (audio saved)")},
        {7, QStringLiteral("Editor"), QStringLiteral("transcription failed: server error 502."),
         QStringLiteral("7s · Editor · server error 502")},
        {3, QString(), longOutcome,
         QStringLiteral("3s ·  · ") + QString(60, QLatin1Char('x')) + QStringLiteral("…")},
    };
    for (const Case& c : cases) {
        const Entry entry{QUuid(), QDateTime(), QString(), c.seconds, c.app, {}, c.outcome, {}, {}};
        EXPECT_EQ(entry.menuLabel(), c.label);
    }
}

class CaptureAdoptionTest : public AudioRecoveryStoreTest {
protected:
    void SetUp() override {
        AudioRecoveryStoreTest::SetUp();
        captures = CaptureFiles::prepareCaptureFolder();
        ASSERT_FALSE(captures.isEmpty());
        UserDefaults::standard().remove(QStringLiteral("audioRecovery.settledCaptures"));
        relaunch();
    }
    void TearDown() override {
        QDir(captures).removeRecursively();
        AudioRecoveryStoreTest::TearDown();
    }

    QString capture(const QString& name, qint64 age) const {
        const QString path = captures + QLatin1Char('/') + name;
        writeFile(path, "RIFF-capture");
        setModified(path, clock.now().addSecs(-age));
        return path;
    }

    int adopt(qint64 minimumAge = 5) {
        return TestSupport::await(
            store->adoption().adoptOrphanedCaptures(captures, clock.now(), minimumAge));
    }

    QString captures;
};

TEST_F(CaptureAdoptionTest, OrphansAreAdoptedFromTheirWavAndDeleted) {
    const QString wav =
        capture(captureName(1, QStringLiteral("local")) + QStringLiteral(".wav"), 60);
    const QString m4a =
        capture(captureName(1, QStringLiteral("local")) + QStringLiteral(".m4a"), 60);
    const QString onlyM4a = capture(captureName(2, QString()) + QStringLiteral(".m4a"), 604800);
    const std::vector<QString> ignored = {
        capture(QStringLiteral(".") + captureName(3) + QStringLiteral(".wav"), 60),
        capture(QStringLiteral("voxmire_cloud_") + uuid(4).toString(QUuid::WithoutBraces) +
                    QStringLiteral(".wav"),
                60),
        capture(captureName(5) + QStringLiteral(".WAV"), 60),
        capture(captureName(6) + QStringLiteral(".txt"), 60),
    };
    const QString future = capture(captureName(7) + QStringLiteral(".wav"), -60);
    const QString ancient = capture(captureName(8) + QStringLiteral(".wav"), 604801);
    const QString target = capture(QStringLiteral("target.wav"), 60);
    ASSERT_TRUE(
        QFile::link(target, captures + QLatin1Char('/') + captureName(9) + QStringLiteral(".wav")));

    EXPECT_EQ(adopt(), 2);
    ASSERT_EQ(store->entries().size(), 2);
    const Entry& adopted = store->entries().first();
    EXPECT_EQ(adopted.audioFilename,
              captureName(1, QStringLiteral("local")) + QStringLiteral(".wav"));
    EXPECT_EQ(adopted.originMode, Mode::local);
    EXPECT_EQ(adopted.timestamp, clock.now().addSecs(-60));
    EXPECT_EQ(adopted.failureOutcome, QStringLiteral("recovered after a restart"));
    EXPECT_EQ(adopted.menuLabel(), QStringLiteral("?s · recovered after a restart"));
    EXPECT_EQ(store->entries().last().audioFilename,
              captureName(2, QString()) + QStringLiteral(".m4a"));
    EXPECT_FALSE(store->entries().last().originMode);
    for (const QString& gone : {wav, m4a, onlyM4a, ancient})
        EXPECT_FALSE(QFile::exists(gone)) << gone.toStdString();
    for (const QString& kept : ignored)
        EXPECT_TRUE(QFile::exists(kept)) << kept.toStdString();
    EXPECT_TRUE(QFile::exists(future));
    EXPECT_TRUE(QFile::exists(target));

    // A capture already saved is deleted without a second entry and without counting.
    const QString again =
        capture(captureName(1, QStringLiteral("local")) + QStringLiteral(".wav"), 30);
    EXPECT_EQ(adopt(), 0);
    EXPECT_FALSE(QFile::exists(again));
    EXPECT_EQ(store->entries().size(), 2);
}

TEST_F(CaptureAdoptionTest, YoungCapturesWaitForTheSweep) {
    const QString young = capture(captureName(1) + QStringLiteral(".wav"), 2);
    const QString vanishing = capture(captureName(2) + QStringLiteral(".wav"), 1);
    EXPECT_EQ(adopt(), 0);
    EXPECT_TRUE(QFile::exists(young));
    QFile::remove(vanishing);

    clock.advance(std::chrono::seconds(2));
    TestSupport::await(store->prune(clock.now()));
    EXPECT_TRUE(store->entries().isEmpty());
    clock.advance(std::chrono::seconds(1));
    TestSupport::await(store->prune(clock.now()));
    ASSERT_EQ(store->entries().size(), 1);
    EXPECT_FALSE(QFile::exists(young));
}

TEST_F(CaptureAdoptionTest, ASettledCaptureIsNeverAdopted) {
    const QString path = capture(captureName(1) + QStringLiteral(".wav"), 60);
    QFile::remove(path);
    blockPath(path);
    CaptureFiles::settleCapture(path);
    ASSERT_TRUE(CaptureFiles::isCaptureSettled(path));
    unblockPath(path);
    capture(captureName(1) + QStringLiteral(".wav"), 60);
    EXPECT_EQ(adopt(), 0);
    EXPECT_TRUE(store->entries().isEmpty());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(CaptureFiles::isCaptureSettled(path));
}

TEST_F(CaptureAdoptionTest, ACaptureKilledWhileRecordingIsOfferedWithTheSizesOfItsAudio) {
    const QString path = capture(captureName(1) + QStringLiteral(".wav"), 60);
    writeFile(path, wav(0, 32001));
    setModified(path, clock.now().addSecs(-60));
    EXPECT_EQ(adopt(), 1);
    ASSERT_EQ(store->entries().size(), 1);
    const QByteArray saved = readFile(audio(store->entries().first().audioFilename));
    ASSERT_EQ(saved.size(), 44 + 32000);
    EXPECT_EQ(qFromLittleEndian<quint32>(saved.constData() + 40), 32000u);
    EXPECT_EQ(qFromLittleEndian<quint32>(saved.constData() + 4), 36u + 32000u);
    EXPECT_EQ(store->entries().first().timestamp, clock.now().addSecs(-60));
}

// The transcript of a take was recovered at the launch: its capture goes the way of a
// delivered take's, kept in the take audio when that is asked for, and the adoption that
// follows leaves it alone.
TEST_F(CaptureAdoptionTest, ACaptureWhoseTranscriptWasRecoveredIsSettledNotAdopted) {
    for (const bool keepAudio : {false, true}) {
        const QString path = capture(captureName(keepAudio ? 2 : 1) + QStringLiteral(".wav"), 60);
        writeFile(path, wav(0, 3200));
        setModified(path, clock.now().addSecs(-60));
        auto settling =
            store->adoption().settleRecoveredCapture(path, clock.now().addSecs(-90), keepAudio);
        EXPECT_EQ(adopt(), 0);
        TestSupport::await(std::move(settling));
        EXPECT_TRUE(store->entries().isEmpty());
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_EQ(listKeptTakes(folder).size(), keepAudio ? 1 : 0);
    }
    EXPECT_EQ(readFile(listKeptTakes(folder).value(0)), wav(0, 3200));
}

TEST_F(CaptureAdoptionTest, AnUnlistableFolderIsScannedLaterForFilesFromBeforeTheLaunch) {
    QDir(captures).removeRecursively();
    writeFile(captures, "not a folder");
    EXPECT_EQ(adopt(), 0);
    const QDateTime launch = clock.now();

    QFile::remove(captures);
    ASSERT_FALSE(CaptureFiles::prepareCaptureFolder().isEmpty());
    clock.advance(std::chrono::seconds(60));
    const QString before = capture(captureName(1) + QStringLiteral(".wav"), 61);
    const QString after = capture(captureName(2) + QStringLiteral(".wav"), 30);
    TestSupport::await(store->prune(clock.now()));
    ASSERT_EQ(store->entries().size(), 1);
    EXPECT_EQ(store->entries().first().timestamp, launch.addSecs(-1));
    EXPECT_FALSE(QFile::exists(before));
    EXPECT_TRUE(QFile::exists(after));
}

}  // namespace
