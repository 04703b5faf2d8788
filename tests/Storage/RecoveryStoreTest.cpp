#include <gtest/gtest.h>
#include <QFile>

#include "Storage/RecoveryStore.h"
#include "Storage/TranscriptWAL.h"
#include "StorageFixture.h"

namespace {

using Retention = RecoveryStore::Retention;
using Reason = RecoveryStore::Reason;

class RecoveryStoreTest : public StorageFixture {
protected:
    std::unique_ptr<RecoveryStore> start() {
        return std::make_unique<RecoveryStore>(folder, *defaults, clock,
                                               [this] { return retention; });
    }

    // A write-ahead file for `n`; its id is what an entry names in sourceWAL.
    QString walFile(int n) {
        const QString path = TranscriptWAL::fileIn(folder, uuid(n));
        writeFile(path, "{}");
        return path;
    }
    static QString walId(int n) { return uuid(n).toString(QUuid::WithoutBraces).toUpper(); }

    std::optional<QUuid> record(const QString& text, qint64 age,
                                const std::optional<QString>& sourceWAL = std::nullopt) {
        return store->record(text, QStringLiteral("Editor"), std::nullopt, Reason::focusChanged,
                             sourceWAL, clock.now().addSecs(-age));
    }

    QString recoveryPath() const { return file(QStringLiteral("recovery.json")); }

    Retention retention = Retention::oneHour;
    std::unique_ptr<RecoveryStore> store;
};

TEST_F(RecoveryStoreTest, RetentionWindowsKeepTheExactCutoff) {
    struct Case {
        Retention retention;
        qint64 age;
        bool kept;
    };
    const std::vector<Case> cases = {{Retention::oneHour, 3600, true},
                                     {Retention::oneHour, 3601, false},
                                     {Retention::oneDay, 86400, true},
                                     {Retention::oneDay, 86401, false},
                                     {Retention::off, 999999, true}};
    for (const Case& c : cases) {
        RecoveryStore::Entry entry;
        entry.timestamp = clock.now().addSecs(-c.age);
        EXPECT_EQ(RecoveryStore::pruned({entry}, c.retention, clock.now(), 50).size() == 1, c.kept)
            << int(c.retention) << " age " << c.age;
    }
}

TEST_F(RecoveryStoreTest, RecordKeepsTextAsGivenNewestFirst) {
    store = start();
    EXPECT_FALSE(record(QStringLiteral(" \n\t "), 0));
    EXPECT_FALSE(QFile::exists(recoveryPath()));

    const auto first = record(QStringLiteral("  spaced  "), 10);
    const auto second = record(QStringLiteral("same time"), 10);
    const auto newest = record(QStringLiteral("newest"), 1);
    ASSERT_TRUE(first && second && newest);
    ASSERT_EQ(store->entries().size(), 3);
    EXPECT_EQ(store->entries()[0].id, *newest);
    EXPECT_EQ(store->entries()[1].id, *second);
    EXPECT_EQ(store->entries()[2].text, QStringLiteral("  spaced  "));

    store = start();
    ASSERT_EQ(store->entries().size(), 3);
    EXPECT_EQ(store->entries()[1].id, *second);
    EXPECT_EQ(store->entries()[2].timestamp, clock.now().addSecs(-10));
}

TEST_F(RecoveryStoreTest, EntriesThatLeaveTakeTheirWriteAheadFiles) {
    store = start();
    const QString old = walFile(1);
    EXPECT_FALSE(record(QStringLiteral("too old"), 3601, walId(1)));
    EXPECT_TRUE(store->entries().isEmpty());
    EXPECT_FALSE(QFile::exists(old));

    for (int n = 10; n < 10 + RecoveryStore::kLimit; ++n)
        ASSERT_TRUE(record(QStringLiteral("take %1").arg(n), 100 - n, walId(n)));
    const QString oldest = walFile(10);
    const QString newer = walFile(11);
    ASSERT_TRUE(record(QStringLiteral("one more"), 0, walId(99)));
    EXPECT_EQ(store->entries().size(), RecoveryStore::kLimit);
    EXPECT_FALSE(QFile::exists(oldest));
    EXPECT_TRUE(QFile::exists(newer));
    EXPECT_FALSE(record(QStringLiteral("older than all"), 3000));
}

TEST_F(RecoveryStoreTest, SourceWalIsMatchedByUuidAndNeverReachesOutside) {
    store = start();
    const QString upper = walFile(1);
    ASSERT_TRUE(record(QStringLiteral("a"), 0, walId(1).toLower()));
    const QString outside = file(QStringLiteral("outside.json"));
    writeFile(outside, "{}");
    ASSERT_TRUE(record(QStringLiteral("b"), 0, QStringLiteral("../outside")));
    store->clearAll();
    EXPECT_FALSE(QFile::exists(upper));
    EXPECT_TRUE(QFile::exists(outside));
}

TEST_F(RecoveryStoreTest, AWalFileThatCannotBeDeletedIsNotedForTheLog) {
    store = start();
    const QString path = TranscriptWAL::fileIn(folder, uuid(1));
    blockPath(path);
    ASSERT_TRUE(record(QStringLiteral("a"), 0, walId(1)));
    store->clearAll();
    EXPECT_EQ(PendingErasure(TranscriptWAL::committedKey(), *defaults).pendingIDs(),
              QSet<QUuid>{uuid(1)});
}

TEST_F(RecoveryStoreTest, OffHoldsOnlyTheLastTextInMemory) {
    retention = Retention::off;
    store = start();
    const QString firstWal = walFile(1);
    ASSERT_TRUE(record(QStringLiteral("first"), 0, walId(1)));
    ASSERT_TRUE(record(QStringLiteral("second"), 0));
    ASSERT_EQ(store->entries().size(), 1);
    EXPECT_EQ(store->entries().first().text, QStringLiteral("second"));
    EXPECT_FALSE(QFile::exists(firstWal));
    store->dropLastOnlyEntry();
    EXPECT_TRUE(store->entries().isEmpty());
    EXPECT_FALSE(QFile::exists(recoveryPath()));

    ASSERT_TRUE(record(QStringLiteral("held"), 10));
    retention = Retention::oneHour;
    store->applyRetention(Retention::oneHour);
    EXPECT_EQ(readArray(recoveryPath()).size(), 1);

    ASSERT_TRUE(record(QStringLiteral("newer"), 5));
    retention = Retention::off;
    store->applyRetention(Retention::off);
    ASSERT_EQ(store->entries().size(), 1);
    EXPECT_EQ(store->entries().first().text, QStringLiteral("newer"));
    EXPECT_FALSE(QFile::exists(recoveryPath()));
}

TEST_F(RecoveryStoreTest, ADamagedFileIsMovedAsideAndNeverOverwritten) {
    QJsonObject unknownReason =
        RecoveryStore::Entry{
            uuid(1), clock.now(), QStringLiteral("t"), {}, {}, Reason::injectFailed, {}}
            .toJson();
    unknownReason.insert(QStringLiteral("reason"), QStringLiteral("gremlins"));
    const std::vector<std::pair<const char*, QByteArray>> damages = {
        {"truncated", QByteArrayLiteral("[{\"id\":\"")},
        {"wrong type", QByteArrayLiteral("\"recovery\"")},
        {"unknown reason", QJsonDocument(QJsonArray{unknownReason}).toJson()},
    };
    for (const auto& [name, damaged] : damages) {
        SCOPED_TRACE(name);
        QDir(folder).removeRecursively();
        writeFile(recoveryPath(), damaged);
        store = start();
        EXPECT_TRUE(store->entries().isEmpty());
        ASSERT_TRUE(record(QStringLiteral("after"), 0));
        const QStringList aside = namesStartingWith(QStringLiteral("recovery.json.unreadable-"));
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readFile(file(aside.first())), damaged);
        EXPECT_EQ(readArray(recoveryPath()).size(), 1);
    }
}

TEST_F(RecoveryStoreTest, AnUnreadableFileIsMergedWithoutDuplicates) {
    store = start();
    const auto early = record(QStringLiteral("early"), 30);
    const QByteArray onDisk = readFile(recoveryPath());
    blockPath(recoveryPath());
    store = start();
    EXPECT_TRUE(store->fileUnread());
    ASSERT_TRUE(record(QStringLiteral("meanwhile"), 20));
    EXPECT_TRUE(store->diskOutOfDate());

    unblockPath(recoveryPath());
    writeFile(recoveryPath(), onDisk);
    store->prune(clock.now());
    ASSERT_EQ(store->entries().size(), 2);
    EXPECT_EQ(store->entries()[1].id, *early);
    EXPECT_EQ(readArray(recoveryPath()).size(), 2);
}

TEST_F(RecoveryStoreTest, ARemovalThatCouldNotBeSavedDoesNotComeBack) {
    store = start();
    const auto gone = record(QStringLiteral("discard me"), 5);
    ASSERT_TRUE(record(QStringLiteral("keep me"), 1));
    // The data folder turns into a file, so the next write fails.
    const QString moved = folder + QStringLiteral(".away");
    ASSERT_TRUE(QDir().rename(folder, moved));
    writeFile(folder, "not a folder");
    store->remove(*gone);
    EXPECT_TRUE(store->diskOutOfDate());

    QFile::remove(folder);
    ASSERT_TRUE(QDir().rename(moved, folder));
    store = start();
    ASSERT_EQ(store->entries().size(), 1);
    EXPECT_EQ(store->entries().first().text, QStringLiteral("keep me"));
    EXPECT_EQ(readArray(recoveryPath()).size(), 1);

    const QByteArray before = readFile(recoveryPath());
    store->remove(QUuid::createUuid());
    EXPECT_EQ(readFile(recoveryPath()), before);
}

}  // namespace
