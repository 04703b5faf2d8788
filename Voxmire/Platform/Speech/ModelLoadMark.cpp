#include "Platform/Speech/ModelLoadMark.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

namespace {

using namespace std::chrono_literals;

// How often a load that waits for another process's looks at the mark again.
constexpr auto kRecheck = 20ms;

Failure<QString> failedTo(const char* what, int error) {
    return fail(QStringLiteral("its load mark can't be %1: %2")
                    .arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(error))));
}

// Whether the path still names the open file: a finished load removes its mark before it
// lets go of it.
bool stillAt(int descriptor, const QByteArray& path) {
    struct stat open {};
    struct stat named {};
    return ::fstat(descriptor, &open) == 0 && ::lstat(path.constData(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool isRegularFile(int descriptor) {
    struct stat info {};
    return ::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode);
}

// The mark at the path as it is, without waiting on it: a FIFO put there opens at once.
int openExisting(const QByteArray& path) {
    return ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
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

Result<ModelLoadMark, QString> ModelLoadMark::place(const QString& modelFile,
                                                    std::chrono::milliseconds wait) {
    const QByteArray path = QFile::encodeName(pathOf(modelFile));
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const int existing = openExisting(path);
        if (existing < 0 && errno != ENOENT)
            return failedTo("read", errno);
        if (existing < 0) {
            const int created = create(path);
            if (created >= 0)
                return ModelLoadMark(path, created, false);
            if (errno != EEXIST)
                return failedTo("written", errno);
            continue;
        }
        if (!isRegularFile(existing)) {
            ::close(existing);
            return fail(QStringLiteral("its load mark %1 is not a regular file — remove it")
                            .arg(QFile::decodeName(path)));
        }
        if (::flock(existing, LOCK_EX | LOCK_NB) == 0) {
            if (stillAt(existing, path))
                return ModelLoadMark(path, existing, true);
            ::close(existing);
            continue;
        }
        const int error = errno;
        ::close(existing);
        if (error != EWOULDBLOCK && error != EINTR)
            return failedTo("locked", error);
        // A load in another process holds it: look again once it may have ended.
        if (std::chrono::steady_clock::now() >= deadline)
            return fail(QStringLiteral("a load of it in another process has run for more than %1 s")
                            .arg(double(wait.count()) / 1000.0));
        std::this_thread::sleep_for(kRecheck);
    }
}

ModelLoadMark::ModelLoadMark(ModelLoadMark&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      earlierLoadEnded_(other.earlierLoadEnded_) {}

ModelLoadMark::~ModelLoadMark() {
    if (fd_ < 0)
        return;
    if (stillAt(fd_, path_))
        ::unlink(path_.constData());
    ::close(fd_);
}

void ModelLoadMark::leave() {
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
}
