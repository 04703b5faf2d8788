#include "Storage/DataFolderAccess.h"

#include <unistd.h>
#include <QFile>

#include "Platform/Log.h"
#include "Support/PrivateFiles.h"

namespace {

bool canWriteInto(const QString& folder) {
    return !folder.isEmpty() && PrivateFiles::makePrivateFolder(folder) &&
           ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

}  // namespace

DataFolderAccess::DataFolderAccess(QString folder) : folder_(std::move(folder)) {}

DataFolderAccess::Change DataFolderAccess::check() {
    const bool writable = canWriteInto(folder_);
    if (writable == writable_)
        return Change::none;
    writable_ = writable;
    if (!writable) {
        qCWarning(lcApp).noquote()
            << QStringLiteral(
                   "[storage] the data folder %1 cannot be written — the stores keep "
                   "what they are given in memory")
                   .arg(folder_);
        return Change::lost;
    }
    qCInfo(lcApp).noquote() << QStringLiteral(
                                   "[storage] the data folder %1 can be written again — writing "
                                   "out what was kept in memory")
                                   .arg(folder_);
    return Change::regained;
}

QString DataFolderAccess::unwritableMessage(const QString& folder) {
    return QStringLiteral(
               "Voxmire can't write to its data folder (%1). Dictations that don't reach their "
               "app and your history are kept only until you quit — make the folder writable "
               "to keep them.")
        .arg(folder.isEmpty() ? QStringLiteral("none found") : folder);
}
