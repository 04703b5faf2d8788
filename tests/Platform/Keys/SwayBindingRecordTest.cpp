#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "Platform/Keys/SwayBindingRecord.h"
#include "harness/TestSupport.h"

namespace {

struct RecordCase {
    const char* name;
    std::optional<qint64> recordedStart;
    bool processExists;
    std::optional<qint64> processStart;
    bool mayRun;
};

// Only a process that is gone, or a start time that shows a later process, lets a record's
// bindings go: what cannot be read keeps them.
TEST(SwayBindingRecord, anInstanceRunsUnlessItsProcessIsShownGone) {
    const RecordCase cases[] = {
        {"the same process", 100, true, 100, true},
        {"a later process with its number", 100, true, 250, false},
        {"its process gone", 100, false, std::nullopt, false},
        {"the process's start unreadable", 100, true, std::nullopt, true},
        {"no start in the record", std::nullopt, true, 100, true},
        {"neither start, process gone", std::nullopt, false, std::nullopt, false},
    };
    for (const RecordCase& c : cases) {
        EXPECT_EQ(SwayBindingRecord::mayRun(c.recordedStart, c.processExists, c.processStart),
                  c.mayRun)
            << c.name;
    }
}

// A record written without a start time (by an older instance) for a process that runs: its
// bindings stay, and so does the record.
TEST(SwayBindingRecord, aRecordWithoutAStartTimeOfALiveProcessIsKept) {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR",
            QFile::encodeName(QDir(TestSupport::testRoot()).filePath(QStringLiteral("run"))));
    QDir().mkpath(QDir(TestSupport::testRoot()).filePath(QStringLiteral("run")));
    QProcess live;
    live.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(live.waitForStarted());
    const QString sway = QStringLiteral("/run/sway-ipc.test.sock");
    const QString marker = QStringLiteral("voxmire-key-%1").arg(live.processId());
    ASSERT_TRUE(SwayBindingRecord::write(marker, sway, {QStringLiteral("Alt_R")}));
    QFile file(SwayBindingRecord::pathOf(marker));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QJsonObject record = QJsonDocument::fromJson(file.readAll()).object();
    record.remove(QStringLiteral("started"));
    file.resize(0);
    file.write(QJsonDocument(record).toJson());
    file.close();

    EXPECT_EQ(SwayBindingRecord::leftByDeadInstances(sway), QStringList());
    EXPECT_TRUE(QFile::exists(SwayBindingRecord::pathOf(marker)));
    live.kill();
    live.waitForFinished();
    EXPECT_EQ(SwayBindingRecord::leftByDeadInstances(sway), QStringList{QStringLiteral("Alt_R")});
    EXPECT_FALSE(QFile::exists(SwayBindingRecord::pathOf(marker)));
    qputenv("XDG_RUNTIME_DIR", runtime);
}

}  // namespace
