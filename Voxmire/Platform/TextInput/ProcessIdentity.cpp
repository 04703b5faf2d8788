#include "Platform/TextInput/ProcessIdentity.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <QByteArrayList>
#include <QFileInfo>

namespace {

// A sandbox's description is a few hundred bytes; anything much larger is not one.
constexpr qsizetype maxInfoSize = 64 * 1024;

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

// The file `/.flatpak-info` as the process sees it: resolved inside the process's own root,
// so that no link in there leads out of it, and only a regular file, read up to the bound.
QByteArray sandboxInfo(qint64 pid) {
    const QByteArray root = QByteArrayLiteral("/proc/") + QByteArray::number(pid) + "/root";
    const Descriptor rootFd(::open(root.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (rootFd.get() < 0)
        return {};
    open_how how{};
    how.flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
    const Descriptor file(
        int(::syscall(SYS_openat2, rootFd.get(), ".flatpak-info", &how, sizeof how)));
    struct stat status {};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size > maxInfoSize)
        return {};
    QByteArray info(maxInfoSize + 1, Qt::Uninitialized);
    qsizetype length = 0;
    while (length < info.size()) {
        const ssize_t got = ::read(file.get(), info.data() + length, size_t(info.size() - length));
        if (got <= 0)
            break;
        length += got;
    }
    if (length > maxInfoSize)
        return {};
    info.truncate(length);
    return info;
}

}  // namespace

ProcessIdentity ProcessIdentity::of(qint64 pid) {
    if (pid <= 0)
        return {};
    ProcessIdentity identity = fromSandboxInfo(sandboxInfo(pid));
    identity.executable =
        QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget().section(u'/', -1);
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
