#include "FakeAudioFiles.h"

#include <QFile>

Result<void, QString> FakeAudioFiles::exportM4A(const QString&, const QString& destination,
                                                const std::atomic<bool>& cancelled) {
    {
        std::lock_guard guard(lock_);
        ++exports_;
    }
    if (holdExport)
        released_.acquire();
    if (!exportError.isEmpty())
        return fail(exportError);
    {
        std::lock_guard guard(lock_);
        if (cancelled && !ignoreCancel_)
            return fail(QStringLiteral("cancelled"));
    }
    QFile file(destination);
    const bool written = file.open(QIODevice::WriteOnly) && file.write("m4a") == 3;
    file.close();
    std::lock_guard guard(lock_);
    ++finished_;
    if (!written)
        return fail(file.errorString());
    return {};
}

int FakeAudioFiles::exportsFinished() const {
    std::lock_guard guard(lock_);
    return finished_;
}

void FakeAudioFiles::finishHeldExport(bool ignoreCancel) {
    {
        std::lock_guard guard(lock_);
        ignoreCancel_ = ignoreCancel;
    }
    released_.release();
}

int FakeAudioFiles::exportCount() const {
    std::lock_guard guard(lock_);
    return exports_;
}
