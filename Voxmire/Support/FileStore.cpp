#include "FileStore.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>

namespace FileStore {

bool makePrivateFolder(const QString& path) {
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    if (QFileInfo(absolute).isDir())
        return true;
    const QString parent = QFileInfo(absolute).path();
    if (parent != absolute && !makePrivateFolder(parent))
        return false;
    const QByteArray native = QFile::encodeName(absolute);
    return ::mkdir(native.constData(), 0700) == 0 ||
           (errno == EEXIST && QFileInfo(absolute).isDir());
}

bool writeAtomically(const QString& path, const QByteArray& data) {
    if (!makePrivateFolder(QFileInfo(path).path()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(data) != data.size() || !file.commit())
        return false;
    ::chmod(QFile::encodeName(path).constData(), 0600);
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

}  // namespace FileStore
