#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdarg>
#include <functional>
#include <mutex>

#include "Support/PrivateFiles.h"
#include "harness/TestSupport.h"

namespace {

std::mutex createdLock;
// The path (a folder for an unnamed file) and mode of every file an open created.
QList<std::pair<QByteArray, int>> created;

unsigned modeOf(const QString& path) {
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

}  // namespace

// Qt opens files through open64: this one notes the mode each file is created with, as the
// kernel sees it before anything can change it, and passes the call on.
extern "C" int open64(const char* path, int flags, ...) {
    int mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, int);
        va_end(arguments);
        std::lock_guard guard(createdLock);
        created.append({QByteArray(path), mode});
    }
    using Open = int (*)(const char*, int, ...);
    static const Open next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "open64"));
    return next(path, flags, mode);
}

TEST(PrivateFiles, WritesPrivateFoldersAndFilesAtomically) {
    const QString folder = TestSupport::testRoot() + QStringLiteral("/filestore/a/b");
    const QString path = folder + QStringLiteral("/store.json");
    ASSERT_TRUE(PrivateFiles::writeAtomically(path, "[1]"));
    EXPECT_EQ(QFileInfo(folder).permissions() & 0x7777, QFile::ReadOwner | QFile::WriteOwner |
                                                            QFile::ExeOwner | QFile::ReadUser |
                                                            QFile::WriteUser | QFile::ExeUser);
    EXPECT_EQ(QFileInfo(path).permissions() & 0x7777,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "[1]");
}

TEST(PrivateFiles, TellsAMissingFileFromAPresentOne) {
    const QString path = TestSupport::testRoot() + QStringLiteral("/filestore/missing.json");
    EXPECT_TRUE(PrivateFiles::fileIsMissing(path));
    EXPECT_TRUE(PrivateFiles::removeFileIfPresent(path));
    ASSERT_TRUE(PrivateFiles::writeAtomically(path, "{}"));
    EXPECT_FALSE(PrivateFiles::fileIsMissing(path));
    EXPECT_TRUE(PrivateFiles::removeFileIfPresent(path));
    EXPECT_TRUE(PrivateFiles::fileIsMissing(path));
}

TEST(PrivateFiles, MovesAnUnreadableFileAsideWithAUtcStamp) {
    const QString path = TestSupport::testRoot() + QStringLiteral("/filestore/broken.json");
    ASSERT_TRUE(PrivateFiles::writeAtomically(path, "not json"));
    const QString aside =
        PrivateFiles::moveAside(path, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC));
    EXPECT_EQ(aside, path + QStringLiteral(".unreadable-20260304T050607Z"));
    EXPECT_TRUE(PrivateFiles::fileIsMissing(path));
    EXPECT_FALSE(PrivateFiles::fileIsMissing(aside));
}

TEST(PrivateFiles, KeepsFilesOnlyInAFolderOfThisUserAlone) {
    const QString root = TestSupport::testRoot() + QStringLiteral("/filestore/folders");
    const QString elsewhere = root + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    struct Case {
        const char* name;
        std::function<bool(const QString& folder)> prepare;  // false: cannot be set up here
        bool written;
    };
    const Case cases[] = {
        {"open to others",
         [](const QString& folder) {
             return QDir().mkpath(folder) &&
                    ::chmod(QFile::encodeName(folder).constData(), 0755) == 0;
         },
         true},
        {"a symbolic link", [&](const QString& folder) { return QFile::link(elsewhere, folder); },
         false},
        {"another user's",  // giving a folder away needs root
         [](const QString& folder) {
             return QDir().mkpath(folder) &&
                    ::chown(QFile::encodeName(folder).constData(), 65534, 65534) == 0;
         },
         false},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = root + QStringLiteral("/data-%1").arg(++serial);
        if (!c.prepare(folder))
            continue;
        const QString path = folder + QStringLiteral("/store.json");
        EXPECT_EQ(PrivateFiles::writeAtomically(path, "{}"), c.written);
        EXPECT_EQ(PrivateFiles::makePrivateFolder(folder), c.written);
        EXPECT_EQ(PrivateFiles::fileIsMissing(path), !c.written);
        if (c.written) {
            EXPECT_EQ(modeOf(folder), 0700u);
        }
    }
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
}

TEST(PrivateFiles, CreatesFilesPrivateFromTheStart) {
    const QString folder = TestSupport::testRoot() + QStringLiteral("/filestore/created");
    const mode_t before = ::umask(0);
    {
        std::lock_guard guard(createdLock);
        created.clear();
    }
    const bool written =
        PrivateFiles::writeAtomically(folder + QStringLiteral("/store.json"), "{}");
    ::umask(before);
    ASSERT_TRUE(written);
    std::lock_guard guard(createdLock);
    int files = 0;
    for (const auto& [path, mode] : created) {
        if (!path.startsWith(QFile::encodeName(folder)))
            continue;
        ++files;
        EXPECT_EQ(mode & 077, 0) << path.constData();
    }
    EXPECT_GT(files, 0);
    EXPECT_EQ(modeOf(folder + QStringLiteral("/store.json")), 0600u);
}
