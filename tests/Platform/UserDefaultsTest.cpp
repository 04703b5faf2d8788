#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "Platform/UserDefaults.h"
#include "Support/PrivateFiles.h"
#include "harness/TestSupport.h"

namespace {
QString freshPath(const char* name) {
    const QString path =
        TestSupport::testRoot() + QStringLiteral("/defaults/") + QLatin1String(name);
    QFile::remove(path);
    return path;
}
}  // namespace

TEST(UserDefaults, ValuesKeepTheirTypesAcrossProcesses) {
    const QString path = freshPath("typed.json");
    ASSERT_EQ(QProcess::execute(QStringLiteral(DEFAULTS_PROBE), {path}), 0);

    UserDefaults defaults(path);
    EXPECT_EQ(defaults.object(QStringLiteral("oneElement")),
              QVariant(QVariantList{QStringLiteral("only")}));
    EXPECT_EQ(defaults.storedStringArray(QStringLiteral("oneElement")),
              QStringList{QStringLiteral("only")});
    EXPECT_EQ(defaults.storedBool(QStringLiteral("flag")), true);
    EXPECT_EQ(defaults.storedBool(QStringLiteral("text")), std::nullopt);
    EXPECT_EQ(defaults.storedString(QStringLiteral("text")), QStringLiteral("true"));
    EXPECT_EQ(defaults.storedString(QStringLiteral("flag")), std::nullopt);
    EXPECT_EQ(defaults.object(QStringLiteral("count")).toLongLong(), 9007199254740993LL);
    EXPECT_EQ(defaults.storedInteger(QStringLiteral("count")), 9007199254740993LL);
    EXPECT_EQ(defaults.storedNumber(QStringLiteral("ratio")), 0.5);
    EXPECT_EQ(defaults.storedInteger(QStringLiteral("ratio")), std::nullopt);
    EXPECT_EQ(defaults.object(QStringLiteral("blob")).toByteArray(), QByteArray("\x00\x01", 2));
    EXPECT_EQ(defaults.object(QStringLiteral("when")).toDateTime(),
              QDateTime(QDate(2026, 2, 3), QTime(4, 5, 6, 789), Qt::UTC));
    const QVariantMap nested = defaults.object(QStringLiteral("nested")).toMap();
    EXPECT_EQ(nested.value(QStringLiteral("k")), QVariant(QVariantList{1.5, false}));
}

TEST(UserDefaults, BooleanReadings) {
    UserDefaults defaults(freshPath("bools.json"));
    struct Case {
        QVariant stored;
        std::optional<bool> storedBool;
        bool boolValue;
    };
    const Case cases[] = {
        {true, true, true},
        {qint64(0), false, false},
        {qint64(1), true, true},
        {qint64(2), std::nullopt, true},
        {QStringLiteral("yes"), std::nullopt, true},
        {QStringLiteral("no"), std::nullopt, false},
        {QDateTime::currentDateTimeUtc(), std::nullopt, false},
        {QVariant(), std::nullopt, false},
    };
    for (const Case& c : cases) {
        defaults.set(QStringLiteral("key"), c.stored);
        EXPECT_EQ(defaults.storedBool(QStringLiteral("key")), c.storedBool)
            << c.stored.toString().toStdString();
        EXPECT_EQ(defaults.boolValue(QStringLiteral("key")), c.boolValue)
            << c.stored.toString().toStdString();
    }
}

TEST(UserDefaults, UnreadableFileIsMovedAsideNotOverwritten) {
    const QString path = freshPath("broken.json");
    ASSERT_TRUE(PrivateFiles::writeAtomically(path, "{ not json"));
    UserDefaults defaults(path);
    EXPECT_FALSE(defaults.contains(QStringLiteral("anything")));
    defaults.set(QStringLiteral("after"), true);

    QDir folder(QFileInfo(path).path());
    const QStringList aside = folder.entryList({QStringLiteral("broken.json.unreadable-*")});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(folder.filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "{ not json");
    EXPECT_EQ(UserDefaults(path).storedBool(QStringLiteral("after")), true);
}
