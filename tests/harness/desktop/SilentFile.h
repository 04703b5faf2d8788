#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A file whose opening never answers, served by fuse_silent_file through FUSE (needs
// /dev/fuse and the right to mount); it answers at last, with an error, when this ends.
class SilentFile {
public:
    SilentFile();
    ~SilentFile();
    SilentFile(const SilentFile&) = delete;
    SilentFile& operator=(const SilentFile&) = delete;

    bool isReady() const { return ready_; }
    QString path() const { return mountpoint_.filePath(QStringLiteral("flatpak-info")); }

private:
    QTemporaryDir mountpoint_;
    QProcess helper_;
    bool ready_ = false;
};
