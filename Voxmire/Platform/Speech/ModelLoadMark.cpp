#include "Platform/Speech/ModelLoadMark.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <utility>

namespace {

using Refusal = ModelLoadMark::Refusal;

Failure<Refusal> failedTo(const char* what, int error) {
    return fail(
        Refusal{QStringLiteral("its load mark can't be %1: %2")
                    .arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(error)))});
}

// Whether the path still names the open file: a finished load removes its mark before it
// lets go of it.
bool stillAt(int descriptor, const QByteArray& path) {
    struct stat open {};
    struct stat named {};
    return ::fstat(descriptor, &open) == 0 && ::lstat(path.constData(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// A new mark, locked before it appears under its name (a link, so an existing one is never
// replaced). -1 with EEXIST when another process placed one first.
int create(const QByteArray& path) {
    QByteArray temporary = path + ".XXXXXX";
    const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0)
        return -1;
    const bool placed =
        ::flock(descriptor, LOCK_EX) == 0 && ::link(temporary.constData(), path.constData()) == 0;
    const int error = errno;
    ::unlink(temporary.constData());
    if (placed)
        return descriptor;
    ::close(descriptor);
    errno = error;
    return -1;
}

}  // namespace

Result<ModelLoadMark, Refusal> ModelLoadMark::place(const QString& modelFile) {
    const QByteArray path = QFile::encodeName(pathOf(modelFile));
    for (;;) {
        const int existing = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (existing < 0 && errno != ENOENT)
            return failedTo("read", errno);
        if (existing < 0) {
            const int created = create(path);
            if (created >= 0)
                return ModelLoadMark(path, created);
            if (errno != EEXIST)
                return failedTo("written", errno);
            continue;
        }
        if (::flock(existing, LOCK_EX | LOCK_NB) == 0) {
            const bool left = stillAt(existing, path);
            ::close(existing);
            if (left)
                return fail(
                    Refusal{QStringLiteral("an earlier load of it ended the process"), true});
            continue;
        }
        int error = errno;
        // A load in another process holds it: wait until it ends, then look again.
        if (error == EWOULDBLOCK)
            error = ::flock(existing, LOCK_SH) == 0 ? 0 : errno;
        ::close(existing);
        if (error != 0 && error != EINTR)
            return failedTo("locked", error);
    }
}

ModelLoadMark::ModelLoadMark(ModelLoadMark&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

ModelLoadMark::~ModelLoadMark() {
    if (fd_ < 0)
        return;
    if (stillAt(fd_, path_))
        ::unlink(path_.constData());
    ::close(fd_);
}
