#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace Fuzz {

namespace {

// A folder of the process that goes with it; in memory where the system has such a file
// system, since the stores sync every write.
QString temporaryFolder() {
    static const QString pattern = QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                       ? QStringLiteral("/dev/shm/voxmire-fuzz-XXXXXX")
                                       : QDir::tempPath() + QStringLiteral("/voxmire-fuzz-XXXXXX");
    static QTemporaryDir folder(pattern);
    return folder.path();
}

void setUp() {
    static int argc = 1;
    static char name[] = "voxmire-fuzz";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance())
        return;
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    // The configuration, data and cache folders stay inside a folder of the process, and
    // the system's desktop entries are not read.
    for (const char* variable :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DATA_DIRS"})
        qputenv(variable, temporaryFolder().toUtf8() + '/' + variable);
    new QCoreApplication(argc, argv);
}

}  // namespace

QByteArray input(const std::uint8_t* data, std::size_t size) {
    setUp();
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

DataFolder::DataFolder() : path_(temporaryFolder() + QStringLiteral("/data")) {
    QDir(path_).removeRecursively();
    require(QDir().mkpath(path_), "the data folder cannot be made");
}

DataFolder::DataFolder(const QString& name, const QByteArray& content) : DataFolder() {
    write(name, content);
}

void DataFolder::write(const QString& name, const QByteArray& content) const {
    QDir().mkpath(QFileInfo(file(name)).path());
    QFile out(file(name));
    require(out.open(QIODevice::WriteOnly) && out.write(content) == content.size(),
            "the input cannot be written");
}

QByteArray DataFolder::read(const QString& name) const {
    QFile in(file(name));
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

bool DataFolder::exists(const QString& name) const {
    return QFileInfo::exists(file(name));
}

QStringList DataFolder::namesStartingWith(const QString& prefix) const {
    return QDir(path_).entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden);
}

void requireKeptWhole(const DataFolder& folder, const QString& name, const QByteArray& content) {
    const QStringList aside = folder.namesStartingWith(name + QStringLiteral(".unreadable-"));
    for (const QString& kept : aside) {
        if (folder.read(kept) == content)
            return;
    }
    require(folder.exists(name) && folder.read(name) == content,
            "a store file that did not decode was neither moved aside whole nor left as it was");
}

}  // namespace Fuzz
