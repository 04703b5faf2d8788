#include "Storage/KeptTakeAudio.h"

#include <QFileInfo>
#include <QUuid>

#include "Platform/Log.h"
#include "Storage/FolderListing.h"
#include "Storage/PrivateCopy.h"
#include "Storage/Uuid.h"
#include "Support/PrivateFiles.h"

namespace {

const QString kPrefix = QStringLiteral("take-");

QString takeFolder(const QString& dataFolder) {
    return dataFolder + QStringLiteral("/take-audio");
}

QString keptName(const QString& source, const QDateTime& takeTime) {
    const QString extension = QFileInfo(source).suffix();
    QString name = kPrefix + takeTime.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")) +
                   QLatin1Char('-') + StorageUuid::canonical(QUuid::createUuid()).left(8);
    if (!extension.isEmpty())
        name += QLatin1Char('.') + extension;
    return name;
}

}  // namespace

QCoro::Task<> archiveTakeAudio(QString source, QDateTime takeTime, QString dataFolder) {
    if (dataFolder.isEmpty())
        co_return;
    QString folder = takeFolder(dataFolder);
    QString name = keptName(source, takeTime);
    // Only named locals in the co_await: g++ 12 mishandles temporaries there.
    const QString failure =
        co_await PrivateCopy::copyOnWorker(std::move(source), std::move(folder), std::move(name));
    if (!failure.isEmpty()) {
        qCCritical(lcApp).noquote() << "[take-audio] could not keep a recording:" << failure;
        co_return;
    }
    const QStringList kept = listKeptTakes(dataFolder);
    for (qsizetype i = 0; i < kept.size() - kKeptTakeLimit; ++i)
        PrivateFiles::removeFileIfPresent(kept[i]);
}

QStringList listKeptTakes(const QString& dataFolder) {
    if (dataFolder.isEmpty())
        return {};
    QStringList kept;
    for (const ListedItem& item :
         listFolder(takeFolder(dataFolder)).value_or(QList<ListedItem>())) {
        if (item.regularFile && item.name.startsWith(kPrefix))
            kept.append(item.path);
    }
    return kept;
}

void deleteKeptTakes(const QString& dataFolder) {
    for (const QString& path : listKeptTakes(dataFolder))
        PrivateFiles::removeFileIfPresent(path);
}
