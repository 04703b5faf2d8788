#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <ctime>

#include "Storage/AuditLogExport.h"

namespace {

AuditLog::Entry entry(int n, AuditLog::CallType type) {
    AuditLog::Entry e;
    e.id = QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
    e.timestamp = QDateTime(QDate(2026, 3, 7), QTime(9, 30, n), Qt::UTC);
    e.type = type;
    e.endpointHost = QStringLiteral("api.example.test");
    e.endpointPath = QStringLiteral("/functions/v1/cleanup-transcript");
    e.statusCode = 200;
    e.durationMs = 40 + n;
    e.outcome = QStringLiteral("%1 chars").arg(n);
    return e;
}

mode_t modeOf(const QString& path) {
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

// Sets the process's time zone for one test.
class TimeZone {
public:
    explicit TimeZone(const char* zone)
        : previous_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", zone);
        ::tzset();
    }
    ~TimeZone() {
        if (had_)
            qputenv("TZ", previous_);
        else
            qunsetenv("TZ");
        ::tzset();
    }

private:
    QByteArray previous_;
    bool had_;
};

}  // namespace

TEST(AuditLogExport, TheDocumentHoldsTheFilteredEntriesWithSortedKeys) {
    using Type = AuditLog::CallType;
    AuditLog::Entry cleanup = entry(3, Type::cleanup);
    cleanup.transcriptText = QStringLiteral("raw words");
    cleanup.cleanedText = QStringLiteral("Raw words.");
    const QList<AuditLog::Entry> all = {cleanup, entry(2, Type::transcribe),
                                        entry(1, Type::cleanup)};
    EXPECT_EQ(AuditLogExport::filtered(all, std::nullopt), all);

    AuditLogExport::Document document;
    document.exportedAt = QDateTime(QDate(2026, 3, 8), QTime(10, 0, 0, 250), Qt::UTC);
    document.entries = AuditLogExport::filtered(all, Type::cleanup);
    document.entryCount = document.entries.size();
    const QByteArray bytes = document.encoded();

    const QJsonObject json = QJsonDocument::fromJson(bytes).object();
    EXPECT_EQ(json.value(QStringLiteral("entryCount")).toInteger(), 2);
    EXPECT_EQ(json.value(QStringLiteral("exportedAt")).toString(),
              QStringLiteral("2026-03-08T10:00:00Z"));
    const QJsonArray entries = json.value(QStringLiteral("entries")).toArray();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].toObject(), cleanup.toJson());
    EXPECT_EQ(entries[1].toObject().value(QStringLiteral("outcome")).toString(),
              QStringLiteral("1 chars"));
    // Optional fields that are absent leave their keys out.
    EXPECT_FALSE(entries[1].toObject().contains(QStringLiteral("transcriptText")));
    EXPECT_FALSE(entries[1].toObject().contains(QStringLiteral("audioSeconds")));

    // Pretty-printed, with the keys sorted at the top and inside each entry.
    const QString text = QString::fromUtf8(bytes);
    EXPECT_TRUE(text.contains(QLatin1Char('\n')));
    const auto at = [&](const char* key) { return text.indexOf(QLatin1String(key)); };
    EXPECT_LT(at("\"entries\""), at("\"entryCount\""));
    EXPECT_LT(at("\"entryCount\""), at("\"exportedAt\""));
    EXPECT_LT(at("\"cleanedText\""), at("\"durationMs\""));
    EXPECT_LT(at("\"durationMs\""), at("\"endpointHost\""));
    EXPECT_LT(at("\"transcriptText\""), at("\"type\""));
}

TEST(AuditLogExport, TheProposedNameCarriesTheLocalDate) {
    const QDateTime lateUtc(QDate(2026, 3, 7), QTime(23, 30), Qt::UTC);
    {
        TimeZone zone("UTC");
        EXPECT_EQ(AuditLogExport::fileName(lateUtc),
                  QStringLiteral("voxmire-audit-2026-03-07.json"));
    }
    {
        TimeZone zone("Pacific/Kiritimati");
        EXPECT_EQ(AuditLogExport::fileName(lateUtc),
                  QStringLiteral("voxmire-audit-2026-03-08.json"));
    }
}

TEST(AuditLogExport, TheFileIsPrivateWhateverTheUmaskAndReplacesAnOldOne) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("export.json"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old and much longer than the new content");
    old.close();
    ::chmod(QFile::encodeName(path).constData(), 0644);

    const mode_t previous = ::umask(0);
    EXPECT_EQ(AuditLogExport::write(path, "{\"new\": true}"), QString());
    const QString fresh = folder.filePath(QStringLiteral("fresh.json"));
    EXPECT_EQ(AuditLogExport::write(fresh, "{}"), QString());
    ::umask(previous);

    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(fresh), 0600u);
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("{\"new\": true}"));
}

TEST(AuditLogExport, AFailedWriteSaysWhyAndLeavesNothingBehind) {
    QTemporaryDir folder;
    const QString missing = folder.filePath(QStringLiteral("gone/export.json"));
    EXPECT_FALSE(AuditLogExport::write(missing, "{}").isEmpty());
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
}
