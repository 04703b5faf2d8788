#include "Platform/Keys/SwayBindingRecord.h"

#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <cerrno>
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

std::optional<qint64> recordedStart(const QJsonObject& record) {
    const qint64 start = record.value(QLatin1String("started")).toInteger(-1);
    return start >= 0 ? std::optional(start) : std::nullopt;
}

QJsonObject read(QFile& file) {
    return QJsonDocument::fromJson(file.read(64 * 1024)).object();
}

QStringList combinationsIn(const QJsonObject& record) {
    QStringList combinations;
    for (const QJsonValue& combination : record.value(QLatin1String("combinations")).toArray())
        combinations << combination.toString();
    return combinations;
}

bool exists(qint64 pid) {
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

}  // namespace

QString SwayBindingRecord::pathOf(const QString& marker) {
    return folder() + QLatin1Char('/') + marker;
}

bool SwayBindingRecord::mayRun(std::optional<qint64> recordedStart, bool processExists,
                               std::optional<qint64> processStart) {
    if (!processExists)
        return false;
    return !recordedStart || !processStart || *recordedStart == *processStart;
}

QStringList SwayBindingRecord::combinationsOf(const QString& marker, const QString& socketPath) {
    QFile file(pathOf(marker));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject record = read(file);
    if (record.value(QLatin1String("socket")).toString() != socketPath)
        return {};
    return combinationsIn(record);
}

bool SwayBindingRecord::write(const QString& marker, const QString& socketPath,
                              const QStringList& combinations) {
    const std::optional<qint64> started = startOf(QCoreApplication::applicationPid());
    // Without its start time, a later process with our number could not be told from us.
    if (!started)
        return false;
    const QJsonObject record{
        {QStringLiteral("socket"), socketPath},
        {QStringLiteral("started"), *started},
        {QStringLiteral("combinations"), QJsonArray::fromStringList(combinations)}};
    return PrivateFiles::writeAtomically(pathOf(marker), QJsonDocument(record).toJson());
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
        const QJsonObject record = read(file);
        const QString socket = record.value(QLatin1String("socket")).toString();
        if (mayRun(recordedStart(record), exists(pid), startOf(pid)) ||
            (socket != socketPath && QFile::exists(socket)))
            continue;
        if (socket == socketPath)
            combinations << combinationsIn(record);
        PrivateFiles::removeFileIfPresent(file.fileName());
    }
    combinations.removeDuplicates();
    return combinations;
}
