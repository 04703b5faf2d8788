#include "Platform/Keys/SwayBindingRecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <optional>

#include "Support/AppIdentity.h"
#include "Support/PrivateFiles.h"

namespace {

const QString prefix = QStringLiteral("voxmire-key-");

QString folder() {
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QLatin1Char('/') +
           appFolderName() + QStringLiteral("/sway-bindings");
}

// When the process started, in clock ticks since boot (field 22 of its stat line): with the
// process number, it names one process for good.
std::optional<qint64> startOf(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    // The command name in parentheses may hold spaces: the fields after it count from its end.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    bool ok = false;
    const qint64 start = fields.value(19).toLongLong(&ok);
    return ok ? std::optional(start) : std::nullopt;
}

bool runs(const QJsonObject& record, qint64 pid) {
    const std::optional<qint64> start = startOf(pid);
    return start && *start == record.value(QLatin1String("started")).toInteger(-1);
}

}  // namespace

QString SwayBindingRecord::pathOf(const QString& marker) {
    return folder() + QLatin1Char('/') + marker;
}

void SwayBindingRecord::write(const QString& marker, const QString& socketPath,
                              const QStringList& combinations) {
    const QJsonObject record{
        {QStringLiteral("socket"), socketPath},
        {QStringLiteral("started"), startOf(QCoreApplication::applicationPid()).value_or(-1)},
        {QStringLiteral("combinations"), QJsonArray::fromStringList(combinations)}};
    PrivateFiles::writeAtomically(pathOf(marker), QJsonDocument(record).toJson());
}

void SwayBindingRecord::remove(const QString& marker) {
    PrivateFiles::removeFileIfPresent(pathOf(marker));
}

QStringList SwayBindingRecord::leftByDeadInstances(const QString& socketPath) {
    QStringList combinations;
    const QStringList names =
        QDir(folder()).entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::NoSymLinks);
    for (const QString& name : names) {
        bool numbered = false;
        const qint64 pid = name.mid(prefix.size()).toLongLong(&numbered);
        QFile file(pathOf(name));
        if (!numbered || !file.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject record = QJsonDocument::fromJson(file.read(64 * 1024)).object();
        const QString socket = record.value(QLatin1String("socket")).toString();
        if (runs(record, pid) || (socket != socketPath && QFile::exists(socket)))
            continue;
        if (socket == socketPath) {
            for (const QJsonValue& combination :
                 record.value(QLatin1String("combinations")).toArray())
                combinations << combination.toString();
        }
        PrivateFiles::removeFileIfPresent(file.fileName());
    }
    combinations.removeDuplicates();
    return combinations;
}
