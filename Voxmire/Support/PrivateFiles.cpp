#include "Support/PrivateFiles.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>

namespace PrivateFiles {

namespace {

// Creates the folder and its missing parents, each new one 0700.
bool createFolders(const QString& absolute) {
    if (QFileInfo(absolute).isDir())
        return true;
    const QString parent = QFileInfo(absolute).path();
    if (parent != absolute && !createFolders(parent))
        return false;
    const QByteArray native = QFile::encodeName(absolute);
    return ::mkdir(native.constData(), 0700) == 0 ||
           (errno == EEXIST && QFileInfo(absolute).isDir());
}

}  // namespace

bool makePrivateFolder(const QString& path) {
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    if (!createFolders(absolute))
        return false;
    const QByteArray native = QFile::encodeName(absolute);
    struct stat info;
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid())
        return false;
    return (info.st_mode & 077) == 0 || ::chmod(native.constData(), 0700) == 0;
}

bool writeAtomically(const QString& path, const QByteArray& data) {
    if (!makePrivateFolder(QFileInfo(path).path()))
        return false;
    // A temporary file is created 0600 (and exclusively) from the start, so that no other
    // user can open the new contents at any moment; the rename replaces the old file whole.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    if (!file.open() || file.write(data) != data.size() || !file.flush() ||
        ::fsync(file.handle()) != 0)
        return false;
    if (::rename(QFile::encodeName(file.fileName()).constData(),
                 QFile::encodeName(path).constData()) != 0)
        return false;
    file.setAutoRemove(false);
    return true;
}

bool fileIsMissing(const QString& path) {
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) != 0 &&
           (errno == ENOENT || errno == ENOTDIR);
}

bool removeFileIfPresent(const QString& path) {
    return ::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT;
}

QString moveAside(const QString& path, const QDateTime& now) {
    const QString target = path + QStringLiteral(".unreadable-") +
                           now.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    return QFile::rename(path, target) ? target : QString();
}

}  // namespace PrivateFiles
