#include <gtest/gtest.h>
#include <signal.h>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <thread>

#include "Storage/AuditLog.h"
#include "Storage/StoreJson.h"
#include "StorageFixture.h"
#include "harness/TestSupport.h"

namespace {

using Retention = AuditLog::Retention;

class AuditLogTest : public StorageFixture {
protected:
    std::unique_ptr<AuditLog> start() {
        return std::make_unique<AuditLog>(folder, *defaults, clock, [this] { return retention; });
    }

    AuditLog::Entry call(const QString& outcome = QStringLiteral("ok")) const {
        AuditLog::Entry entry;
        entry.type = AuditLog::CallType::cleanup;
        entry.setEndpoint(QUrl(QStringLiteral("https://api.example.test/functions/v1/cleanup")));
        entry.statusCode = 200;
        entry.durationMs = 312;
        entry.outcome = outcome;
        return entry;
    }

    // A stored entry made `age` seconds before now.
    AuditLog::Entry stored(int n, qint64 age) const {
        AuditLog::Entry entry = call(QStringLiteral("stored %1").arg(n));
        entry.id = uuid(n);
        entry.timestamp = clock.now().addSecs(-age);
        return entry;
    }

    void writeEntries(const QList<AuditLog::Entry>& entries) {
        QJsonArray array;
        for (const AuditLog::Entry& entry : entries)
            array.append(entry.toJson());
        writeFile(logPath(), QJsonDocument(array).toJson());
    }

    QString logPath() const { return file(QStringLiteral("audit-log.json")); }

    Retention retention = Retention::forever;
};

TEST_F(AuditLogTest, RetentionWindowsKeepTheExactCutoff) {
    struct Case {
        Retention retention;
        qint64 age;
        bool kept;
    };
    const std::vector<Case> cases = {
        {Retention::days7, 604800, true},     {Retention::days7, 604801, false},
        {Retention::days30, 2592000, true},   {Retention::days30, 2592001, false},
        {Retention::days90, 7776000, true},   {Retention::days90, 7776001, false},
        {Retention::forever, 99999999, true}, {Retention::off, 99999999, true},
    };
    for (const Case& c : cases) {
        const auto kept = AuditLog::pruned({stored(1, c.age)}, c.retention, clock.now(), 5000);
        EXPECT_EQ(kept.size() == 1, c.kept) << int(c.retention) << " age " << c.age;
    }
    const auto capped = AuditLog::pruned({stored(1, 1), stored(2, 2), stored(3, 3)},
                                         Retention::forever, clock.now(), 2);
    ASSERT_EQ(capped.size(), 2);
    EXPECT_EQ(capped.last().id, uuid(2));
}

TEST_F(AuditLogTest, ARecordIsStampedPrunedAndWrittenAtOnce) {
    retention = Retention::days7;
    writeEntries({stored(1, 604801), stored(2, 604800)});
    auto log = start();
    ASSERT_EQ(log->entries().size(), 1);

    log->record(call(QStringLiteral("fresh")));
    ASSERT_EQ(log->entries().size(), 2);
    const AuditLog::Entry& fresh = log->entries().first();
    EXPECT_FALSE(fresh.id.isNull());
    EXPECT_EQ(fresh.timestamp, clock.now());
    EXPECT_EQ(fresh.endpointHost, QStringLiteral("api.example.test"));
    EXPECT_EQ(fresh.endpointPath, QStringLiteral("/functions/v1/cleanup"));
    const QJsonArray written = readArray(logPath());
    ASSERT_EQ(written.size(), 2);
    const QJsonObject first = written.first().toObject();
    EXPECT_EQ(first.value(QStringLiteral("outcome")).toString(), QStringLiteral("fresh"));
    EXPECT_EQ(first.value(QStringLiteral("id")).toString(),
              fresh.id.toString(QUuid::WithoutBraces).toUpper());
    for (const char* absent : {"audioSeconds", "transcriptText", "cleanedText", "sliceDetail"})
        EXPECT_FALSE(first.contains(QLatin1String(absent))) << absent;
    EXPECT_EQ(QFileInfo(logPath()).permissions() & 0x0077, 0);

    clock.advance(std::chrono::seconds(1));
    log->prune(clock.now());
    EXPECT_EQ(log->entries().size(), 1);
    EXPECT_EQ(readArray(logPath()).size(), 1);
}

TEST_F(AuditLogTest, TheCapKeepsTheNewestFiveThousand) {
    QList<AuditLog::Entry> full;
    for (int n = 1; n <= AuditLog::kLimit; ++n)
        full.append(stored(n, n));
    writeEntries(full);
    auto log = start();
    log->record(call());
    ASSERT_EQ(log->entries().size(), AuditLog::kLimit);
    EXPECT_EQ(log->entries().last().id, uuid(AuditLog::kLimit - 1));
    EXPECT_EQ(readArray(logPath()).size(), AuditLog::kLimit);
}

TEST_F(AuditLogTest, ARecordFromAnotherThreadIsMadeOnTheMainThread) {
    auto log = start();
    std::thread worker([&] { log->record(call(QStringLiteral("from a worker"))); });
    worker.join();
    EXPECT_TRUE(log->entries().isEmpty());
    ASSERT_TRUE(TestSupport::spinUntil([&] { return log->entries().size() == 1; }));
    EXPECT_EQ(readArray(logPath()).size(), 1);
}

TEST_F(AuditLogTest, OffRecordsNothingAndErasesTheLog) {
    auto log = start();
    log->record(call());
    ASSERT_EQ(readArray(logPath()).size(), 1);

    retention = Retention::off;
    EXPECT_FALSE(log->isRecording());
    log->record(call());
    EXPECT_EQ(log->entries().size(), 1);
    log->applyRetention(Retention::off);
    EXPECT_TRUE(log->entries().isEmpty());
    EXPECT_FALSE(QFile::exists(logPath()));

    retention = Retention::forever;
    log->applyRetention(Retention::forever);
    EXPECT_TRUE(log->entries().isEmpty());
    log->record(call());
    EXPECT_EQ(log->entries().size(), 1);
}

TEST_F(AuditLogTest, ARetentionChangeWritesOnlyWhenItRemovesRecords) {
    writeEntries({stored(1, 100), stored(2, 3000000)});
    auto log = start();
    ASSERT_EQ(log->entries().size(), 2);
    log->applyRetention(Retention::days30);
    EXPECT_EQ(log->entries().size(), 1);
    EXPECT_EQ(readArray(logPath()).size(), 1);

    QFile::remove(logPath());
    log->applyRetention(Retention::days90);
    EXPECT_FALSE(QFile::exists(logPath()));
}

TEST_F(AuditLogTest, ALoadSortsNewestFirstAndKeepsOptionalFields) {
    AuditLog::Entry full = stored(2, 10);
    full.audioSeconds = 7;
    full.transcriptText = QStringLiteral("hello");
    full.cleanedText = QStringLiteral("Hello.");
    full.sliceDetail = QStringLiteral("3 slices");
    full.timestamp = full.timestamp.addMSecs(0);
    writeEntries({stored(1, 500), full, stored(3, 1)});
    auto log = start();
    ASSERT_EQ(log->entries().size(), 3);
    EXPECT_EQ(log->entries()[0].id, uuid(3));
    EXPECT_EQ(log->entries()[1], full);
    EXPECT_EQ(log->entries()[2].id, uuid(1));
}

TEST_F(AuditLogTest, ADamagedFileIsMovedAsideAndNeverOverwritten) {
    QJsonObject noStatus = stored(1, 1).toJson();
    noStatus.remove(QStringLiteral("statusCode"));
    QJsonObject unknownType = stored(1, 1).toJson();
    unknownType.insert(QStringLiteral("type"), QStringLiteral("fax"));
    QJsonObject fractional = stored(1, 1).toJson();
    fractional.insert(QStringLiteral("timestamp"), QStringLiteral("2026-01-15T11:00:00.5Z"));
    const std::vector<std::pair<const char*, QByteArray>> damages = {
        {"truncated", QJsonDocument(QJsonArray{stored(1, 1).toJson()}).toJson().left(40)},
        {"wrong type", QByteArrayLiteral("{\"entries\":[]}")},
        {"no status", QJsonDocument(QJsonArray{stored(2, 1).toJson(), noStatus}).toJson()},
        {"unknown type", QJsonDocument(QJsonArray{unknownType}).toJson()},
        {"fractional date", QJsonDocument(QJsonArray{fractional}).toJson()},
    };
    for (const auto& [name, damaged] : damages) {
        SCOPED_TRACE(name);
        QDir(folder).removeRecursively();
        writeFile(logPath(), damaged);
        auto log = start();
        EXPECT_TRUE(log->entries().isEmpty());
        log->record(call());
        const QStringList aside = namesStartingWith(QStringLiteral("audit-log.json.unreadable-"));
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readFile(file(aside.first())), damaged);
        EXPECT_EQ(readArray(logPath()).size(), 1);
    }
}

TEST_F(AuditLogTest, AnUnreadableFileIsMergedOnceItCanBeRead) {
    blockPath(logPath());
    auto log = start();
    EXPECT_TRUE(log->fileUnread());
    log->record(call(QStringLiteral("meanwhile")));
    EXPECT_TRUE(log->diskOutOfDate());
    EXPECT_TRUE(QFileInfo(logPath()).isDir());

    unblockPath(logPath());
    const AuditLog::Entry same = log->entries().first();
    AuditLog::Entry stale = same;
    stale.outcome = QStringLiteral("stale copy");
    writeEntries({stored(1, 5), stale});
    clock.advance(std::chrono::seconds(1));
    log->prune(clock.now());
    EXPECT_FALSE(log->fileUnread());
    ASSERT_EQ(log->entries().size(), 2);
    EXPECT_EQ(log->entries().first(), same);
    EXPECT_EQ(readArray(logPath()).size(), 2);
}

TEST_F(AuditLogTest, AClearThatCannotDeleteIsFinishedAtTheNextStart) {
    writeEntries({stored(1, 5), stored(2, 6)});
    const QByteArray stale = readFile(logPath());
    auto log = start();
    blockPath(logPath());
    log->clearAll();
    EXPECT_TRUE(log->entries().isEmpty());
    EXPECT_TRUE(log->diskOutOfDate());

    unblockPath(logPath());
    writeFile(logPath(), stale);
    log = start();
    EXPECT_TRUE(log->entries().isEmpty());
    EXPECT_FALSE(QFile::exists(logPath()));
    EXPECT_FALSE(defaults->contains(QStringLiteral("auditLog.pendingErasure.wholeFile")));
}

TEST_F(AuditLogTest, ErasedIdsInAStaleFileAreDroppedAtTheNextLoad) {
    writeEntries({stored(1, 5), stored(2, 6)});
    PendingErasure(QStringLiteral("auditLog.pendingErasure"), *defaults).recordErasedIDs({uuid(1)});
    auto log = start();
    ASSERT_EQ(log->entries().size(), 1);
    EXPECT_EQ(log->entries().first().id, uuid(2));
    EXPECT_EQ(readArray(logPath()).size(), 1);
    EXPECT_FALSE(defaults->contains(QStringLiteral("auditLog.pendingErasure")));
}

TEST_F(AuditLogTest, LegacyRecordsMoveIntoTheFileOnlyWhenItIsAbsent) {
    const QByteArray legacy = QJsonDocument(QJsonArray{stored(1, 5).toJson()}).toJson();
    const QString key = QStringLiteral("voxmire.auditLog.entries");
    defaults->set(key, legacy);
    auto log = start();
    EXPECT_EQ(log->entries().size(), 1);
    EXPECT_EQ(readArray(logPath()).size(), 1);
    EXPECT_FALSE(defaults->contains(key));

    defaults->set(key, legacy);
    log = start();
    EXPECT_TRUE(defaults->contains(key));
}

TEST_F(AuditLogTest, AnEntryRecordedJustBeforeAKillIsOnDisk) {
    QProcess probe;
    probe.start(QStringLiteral(AUDIT_CRASH_PROBE), {folder, defaults->filePath()});
    ASSERT_TRUE(probe.waitForStarted());
    QString reported;
    ASSERT_TRUE(TestSupport::spinUntil(
        [&] {
            if (probe.canReadLine())
                reported = QString::fromUtf8(probe.readLine()).trimmed();
            return !reported.isEmpty();
        },
        std::chrono::seconds(30)));
    const QUuid id(reported.section(QLatin1Char(' '), 1));
    // The probe keeps recording; its entry and later ones reach the disk however often new
    // records reopen the coalescing window.
    const auto savedWithLaterOnes = [&] {
        bool first = false, later = false;
        for (const QJsonValue& value : readArray(logPath())) {
            first |= QUuid(value[QLatin1String("id")].toString()) == id;
            later |= value[QLatin1String("outcome")].toString() == QLatin1String("later");
        }
        return first && later;
    };
    EXPECT_TRUE(TestSupport::spinUntil(savedWithLaterOnes, std::chrono::seconds(30)));
    ::kill(pid_t(probe.processId()), SIGKILL);
    ASSERT_TRUE(probe.waitForFinished(30000));
    EXPECT_EQ(probe.exitStatus(), QProcess::CrashExit);

    auto log = start();
    EXPECT_TRUE(namesStartingWith(QStringLiteral("audit-log.json.unreadable-")).isEmpty());
    EXPECT_TRUE(std::any_of(log->entries().begin(), log->entries().end(),
                            [&](const AuditLog::Entry& entry) { return entry.id == id; }))
        << qPrintable(reported);
    EXPECT_TRUE(std::any_of(
        log->entries().begin(), log->entries().end(),
        [](const AuditLog::Entry& entry) { return entry.outcome == QLatin1String("later"); }));
}

}  // namespace
