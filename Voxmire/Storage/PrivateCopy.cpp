#include "Storage/PrivateCopy.h"

#include <sys/stat.h>
#include <QFile>
#include <QUuid>

#include "Support/Async.h"
#include "Support/PrivateFiles.h"

namespace PrivateCopy {

namespace {
const QString kPartialPrefix = QStringLiteral(".partial-");
}

QString copy(const QString& source, const QString& folder, const QString& name) {
    if (!PrivateFiles::makePrivateFolder(folder))
        return QStringLiteral("could not create %1").arg(folder);
    const QString partial = folder + QLatin1Char('/') + kPartialPrefix +
                            QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString target = folder + QLatin1Char('/') + name;
    QFile input(source);
    if (!input.copy(partial))
        return QStringLiteral("could not copy %1: %2").arg(source, input.errorString());
    ::chmod(QFile::encodeName(partial).constData(), 0600);
    PrivateFiles::removeFileIfPresent(target);
    if (!QFile::rename(partial, target)) {
        PrivateFiles::removeFileIfPresent(partial);
        return QStringLiteral("could not move the copy into place as %1").arg(target);
    }
    return QString();
}

QCoro::Task<QString> copyOnWorker(QString source, QString folder, QString name) {
    // Named locals, not temporaries inside the co_await: g++ 12 destroys such temporaries
    // twice.
    auto work = [source, folder, name] { return copy(source, folder, name); };
    QString failure = co_await runOnWorker(std::move(work));
    co_return failure;
}

bool isPartialName(const QString& name) {
    return name.startsWith(kPartialPrefix);
}

}  // namespace PrivateCopy
