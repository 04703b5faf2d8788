#include "StorageFixture.h"

#include <QFile>
#include <QFileInfo>

#include "support/TestSupport.h"

int StorageFixture::counter_ = 0;

void StorageFixture::SetUp() {
    const QString root = TestSupport::testRoot() + QStringLiteral("/store-%1").arg(++counter_);
    folder = root + QStringLiteral("/data");
    defaults = std::make_unique<UserDefaults>(root + QStringLiteral("/defaults.json"));
}

void StorageFixture::TearDown() {
    QDir(QFileInfo(folder).path()).removeRecursively();
}

QByteArray StorageFixture::readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void StorageFixture::writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

QJsonArray StorageFixture::readArray(const QString& path) {
    return QJsonDocument::fromJson(readFile(path)).array();
}

QStringList StorageFixture::namesStartingWith(const QString& prefix) const {
    return QDir(folder).entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden,
                                  QDir::Name);
}

void StorageFixture::blockPath(const QString& path) {
    QFile::remove(path);
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/block")));
}

void StorageFixture::unblockPath(const QString& path) {
    QDir(path).removeRecursively();
}

QUuid StorageFixture::uuid(int n) {
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}
