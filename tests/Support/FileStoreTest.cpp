#include <gtest/gtest.h>
#include <QFile>
#include <QFileInfo>

#include "Support/FileStore.h"
#include "support/TestSupport.h"

TEST(FileStore, WritesPrivateFoldersAndFilesAtomically) {
    const QString folder = TestSupport::testRoot() + QStringLiteral("/filestore/a/b");
    const QString path = folder + QStringLiteral("/store.json");
    ASSERT_TRUE(FileStore::writeAtomically(path, "[1]"));
    EXPECT_EQ(QFileInfo(folder).permissions() & 0x7777, QFile::ReadOwner | QFile::WriteOwner |
                                                            QFile::ExeOwner | QFile::ReadUser |
                                                            QFile::WriteUser | QFile::ExeUser);
    EXPECT_EQ(QFileInfo(path).permissions() & 0x7777,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "[1]");
}

TEST(FileStore, TellsAMissingFileFromAPresentOne) {
    const QString path = TestSupport::testRoot() + QStringLiteral("/filestore/missing.json");
    EXPECT_TRUE(FileStore::fileIsMissing(path));
    EXPECT_TRUE(FileStore::removeFileIfPresent(path));
    ASSERT_TRUE(FileStore::writeAtomically(path, "{}"));
    EXPECT_FALSE(FileStore::fileIsMissing(path));
    EXPECT_TRUE(FileStore::removeFileIfPresent(path));
    EXPECT_TRUE(FileStore::fileIsMissing(path));
}

TEST(FileStore, MovesAnUnreadableFileAsideWithAUtcStamp) {
    const QString path = TestSupport::testRoot() + QStringLiteral("/filestore/broken.json");
    ASSERT_TRUE(FileStore::writeAtomically(path, "not json"));
    const QString aside =
        FileStore::moveAside(path, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC));
    EXPECT_EQ(aside, path + QStringLiteral(".unreadable-20260304T050607Z"));
    EXPECT_TRUE(FileStore::fileIsMissing(path));
    EXPECT_FALSE(FileStore::fileIsMissing(aside));
}
