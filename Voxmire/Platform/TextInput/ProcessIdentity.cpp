#include "Platform/TextInput/ProcessIdentity.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <QByteArrayList>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

namespace {

// A sandbox's description is a few hundred bytes; anything much larger is not one.
constexpr qsizetype maxInfoSize = 64 * 1024;
// The start time's field in /proc/<pid>/stat, counted from the state (the third field).
constexpr qsizetype startField = 22 - 3;

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// What a process's root holds at /.flatpak-info: no such file (no sandbox), a description,
// or something that could not be looked at.
struct SandboxInfo {
    enum class Found { none, description, unreadable };
    Found found = Found::unreadable;
    QByteArray description;
};

QByteArray readBounded(int fd) {
    QByteArray info(maxInfoSize + 1, Qt::Uninitialized);
    qsizetype length = 0;
    while (length < info.size()) {
        const ssize_t got = ::read(fd, info.data() + length, size_t(info.size() - length));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return {};
        if (got == 0)
            break;
        length += got;
    }
    info.truncate(length);
    return info;
}

// The file `/.flatpak-info` as the process sees it: resolved inside the process's own root,
// so that no link in there leads out of it, and only a regular file, read up to the bound.
SandboxInfo sandboxInfo(qint64 pid) {
    const QByteArray root = QByteArrayLiteral("/proc/") + QByteArray::number(pid) + "/root";
    const Descriptor rootFd(::open(root.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (rootFd.get() < 0)
        return {};
    open_how how{};
    how.flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
    const Descriptor file(
        int(::syscall(SYS_openat2, rootFd.get(), ".flatpak-info", &how, sizeof how)));
    if (file.get() < 0)
        return {errno == ENOENT ? SandboxInfo::Found::none : SandboxInfo::Found::unreadable, {}};
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size > maxInfoSize)
        return {};
    QByteArray info = readBounded(file.get());
    if (info.isEmpty() || info.size() > maxInfoSize)
        return {};
    return {SandboxInfo::Found::description, info};
}

}  // namespace

ProcessIdentity ProcessIdentity::of(qint64 pid) {
    ProcessIdentity identity;
    identity.seen = Seen::ended;
    const qint64 started = startOf(pid);
    if (started == 0)
        return identity;
    const SandboxInfo info = sandboxInfo(pid);
    // What was read may be of another process that took the id meanwhile.
    if (startOf(pid) != started)
        return identity;
    if (info.found == SandboxInfo::Found::description)
        identity = fromSandboxInfo(info.description);
    identity.executable =
        QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget().section(u'/', -1);
    identity.started = started;
    identity.seen = info.found == SandboxInfo::Found::unreadable ? Seen::unknown : Seen::known;
    return identity;
}

ProcessIdentity ProcessIdentity::fromSandboxInfo(const QByteArray& info) {
    ProcessIdentity identity;
    QByteArray section;
    for (QByteArray line : info.split('\n')) {
        line = line.trimmed();
        if (line.startsWith('[') && line.endsWith(']')) {
            section = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QString value = QString::fromUtf8(line.mid(equals + 1).trimmed());
        if (section == "Instance" && key == "instance-id")
            identity.sandboxInstance = value;
        else if (section == "Application" && key == "name")
            identity.sandboxApplication = value;
    }
    return identity;
}

qint64 ProcessIdentity::startOf(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.read(4096);
    // The command name, in parentheses, may hold spaces and parentheses itself.
    const qsizetype nameEnd = line.lastIndexOf(')');
    if (nameEnd < 0)
        return 0;
    const QByteArrayList fields = line.mid(nameEnd + 1).simplified().split(' ');
    return fields.value(startField).toLongLong();
}

qint64 ProcessIdentity::ticksSinceBoot() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    const qint64 perSecond = ::sysconf(_SC_CLK_TCK);
    return qint64(now.tv_sec) * perSecond + qint64(now.tv_nsec) * perSecond / 1000000000;
}

qint64 ProcessIdentity::processOfHandle(int pidfd) {
    QFile info(QStringLiteral("/proc/self/fdinfo/%1").arg(pidfd));
    if (pidfd < 0 || !info.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : info.read(4096).split('\n')) {
        if (line.startsWith("Pid:"))
            return std::max<qint64>(0, line.mid(4).trimmed().toLongLong());
    }
    return 0;
}

qint64 ProcessIdentity::startOfMaker(qint64 pid, int pidfd, qint64 seenAt) {
    if (pidfd < 0) {
        const qint64 started = startOf(pid);
        return started <= seenAt ? started : 0;
    }
    if (processOfHandle(pidfd) != pid)
        return 0;
    const qint64 started = startOf(pid);
    // Still the handle's process after the read: the id was not handed on in between.
    return processOfHandle(pidfd) == pid ? started : 0;
}
