#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>

#include "Storage/AuditEntryFormat.h"

namespace {

using namespace AuditEntryFormat;

AuditLog::Entry call(const QString& host, const QString& path, qint64 status,
                     const QString& outcome) {
    AuditLog::Entry entry;
    entry.type = AuditLog::CallType::cleanup;
    entry.endpointHost = host;
    entry.endpointPath = path;
    entry.statusCode = status;
    entry.durationMs = 312;
    entry.outcome = outcome;
    return entry;
}

// Runs the template in bash in an empty folder whose `curl` only writes down its arguments,
// one a line. `interactive` runs it as typed into a terminal, after an earlier command, so
// that history expansion is on.
struct ShellRun {
    int exitCode = -1;
    QStringList curlArguments;
    QStringList filesLeft;
};

ShellRun runInBash(const QString& script, bool interactive) {
    QTemporaryDir folder;
    const QString bin = folder.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    QFile curl(bin + QStringLiteral("/curl"));
    EXPECT_TRUE(curl.open(QIODevice::WriteOnly));
    curl.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$CURL_ARGS\"\n");
    curl.close();
    curl.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString work = folder.filePath(QStringLiteral("work"));
    QDir().mkpath(work);

    QProcess bash;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), bin + QStringLiteral(":/usr/bin:/bin"));
    environment.insert(QStringLiteral("HOME"), work);
    environment.insert(QStringLiteral("HISTFILE"), QStringLiteral("/dev/null"));
    environment.insert(QStringLiteral("CURL_ARGS"), folder.filePath(QStringLiteral("args")));
    bash.setProcessEnvironment(environment);
    bash.setWorkingDirectory(work);
    if (interactive) {
        bash.start(QStringLiteral("bash"), {QStringLiteral("--norc"), QStringLiteral("-i")});
        bash.write("echo \"an earlier command\"; touch history-spliced\n");
        bash.write(script.toUtf8() + "\nexit\n");
    } else {
        bash.start(QStringLiteral("bash"), {QStringLiteral("-c"), script});
    }
    bash.closeWriteChannel();
    EXPECT_TRUE(bash.waitForFinished(10000));
    ShellRun run;
    run.exitCode = bash.exitCode();
    QFile args(folder.filePath(QStringLiteral("args")));
    if (args.open(QIODevice::ReadOnly))
        run.curlArguments = QString::fromUtf8(args.readAll()).split(QLatin1Char('\n'));
    if (!run.curlArguments.isEmpty() && run.curlArguments.last().isEmpty())
        run.curlArguments.removeLast();
    run.filesLeft = QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    return run;
}

}  // namespace

TEST(AuditEntryFormat, ShortensOnlyTheFunctionsPrefix) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"/functions/v1/cleanup-transcript", "cleanup-transcript"},
        {"/functions/v1/", ""},
        {"/v1/realtime", "/v1/realtime"},
        {"/functions/v1", "/functions/v1"},
        {"/x/functions/v1/judge-seam", "/x/functions/v1/judge-seam"},
    };
    for (const auto& [path, shown] : cases)
        EXPECT_EQ(shortenedPath(QString::fromUtf8(path)), QString::fromUtf8(shown)) << path;
}

TEST(AuditEntryFormat, StatusColourLabelAndTextsFollowTheCodesClass) {
    struct Case {
        qint64 code;
        QColor color;
        const char* label;
        const char* accessible;
        const char* detail;
    };
    const QColor orange = statusColor(-1), green = statusColor(200), yellow = statusColor(404),
                 red = statusColor(503), gray = statusColor(302);
    EXPECT_EQ(QSet<QRgb>({orange.rgb(), green.rgb(), yellow.rgb(), red.rgb(), gray.rgb()}).size(),
              5);
    EXPECT_GT(orange.red(), orange.blue());
    EXPECT_GT(green.green(), green.red());
    EXPECT_GT(red.red(), red.green() + 100);
    EXPECT_EQ(gray.red(), gray.green());
    const std::vector<Case> cases = {
        {-1, orange, "Network error", "Network error, —", "network error"},
        {0, gray, "Unknown status", "Unknown status, 0", "0 "},
        {101, gray, "Unknown status", "Unknown status, 101", "101 "},
        {200, green, "Success", "Success, 200", "200 (success)"},
        {201, green, "Success", "Success, 201", "201 (success)"},
        {299, green, "Success", "Success, 299", "299 (success)"},
        {302, gray, "Unknown status", "Unknown status, 302", "302 "},
        {399, gray, "Unknown status", "Unknown status, 399", "399 "},
        {400, yellow, "Client error", "Client error, 400", "400 (client error)"},
        {404, yellow, "Client error", "Client error, 404", "404 (client error)"},
        {499, yellow, "Client error", "Client error, 499", "499 (client error)"},
        {500, red, "Server error", "Server error, 500", "500 (server error)"},
        {503, red, "Server error", "Server error, 503", "503 (server error)"},
        {599, red, "Server error", "Server error, 599", "599 (server error)"},
        {600, gray, "Unknown status", "Unknown status, 600", "600 "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(statusColor(c.code), c.color) << c.code;
        EXPECT_EQ(statusLabel(c.code), QString::fromUtf8(c.label)) << c.code;
        EXPECT_EQ(statusAccessibleText(c.code), QString::fromUtf8(c.accessible)) << c.code;
        EXPECT_EQ(detailStatus(c.code), QString::fromUtf8(c.detail)) << c.code;
    }
    EXPECT_EQ(statusCodeText(-1), QStringLiteral("—"));
    EXPECT_EQ(statusCodeText(302), QStringLiteral("302"));
}

TEST(AuditEntryFormat, PreviewIsOneTrimmedLineOfAtMostSixtyCharacters) {
    const QString sixty(60, QLatin1Char('a'));
    const QString thumbs = QStringLiteral("👍🏽");
    const QString sixtyOneThumbs = thumbs.repeated(61);
    const std::vector<std::pair<std::optional<QString>, std::optional<QString>>> cases = {
        {std::nullopt, std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral(" \n \n  "), std::nullopt},
        {QStringLiteral("  two\nwords \n"), QStringLiteral("two words")},
        {QStringLiteral("  ") + sixty + QStringLiteral("\n"), sixty},
        {sixty + QLatin1Char('b'), sixty + QStringLiteral("…")},
        {sixtyOneThumbs, thumbs.repeated(60) + QStringLiteral("…")},
    };
    for (const auto& [transcript, preview] : cases)
        EXPECT_EQ(transcriptPreview(transcript), preview)
            << transcript.value_or("<none>").toStdString();
}

TEST(AuditEntryFormat, EndpointRowSaysWhenNothingLeftThisComputer) {
    EXPECT_EQ(endpointText(call(QStringLiteral("(local)"), QStringLiteral("/transcribe"), 200, {})),
              QStringLiteral("(local) — never sent to a server"));
    EXPECT_EQ(endpointText(call(QStringLiteral("api.example.test"),
                                QStringLiteral("/functions/v1/cleanup-transcript"), 200, {})),
              QStringLiteral("https://api.example.test/functions/v1/cleanup-transcript"));
    EXPECT_TRUE(isLocal(call(QStringLiteral("(local)"), {}, 200, {})));
    EXPECT_FALSE(isLocal(call(QStringLiteral("local"), {}, 200, {})));
}

TEST(AuditEntryFormat, TimestampsUseTheLocalesMediumAndFullStyles) {
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QDateTime local(QDate(2026, 3, 7), QTime(21, 30, 15), Qt::LocalTime);
    EXPECT_EQ(listTimestamp(local.toUTC()), QStringLiteral("Mar 7, 2026 9:30:15 PM"));
    EXPECT_EQ(detailTimestamp(local.toUTC()), QStringLiteral("Saturday, March 7, 2026 9:30:15 PM"));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(listTimestamp(local.toUTC()), QStringLiteral("7. März 2026 21:30:15"));
    QLocale::setDefault(previous);
}

TEST(AuditEntryFormat, CurlTemplateNamesTheTargetWithPlaceholdersOnly) {
    AuditLog::Entry entry =
        call(QStringLiteral("api.example.test"), QStringLiteral("/functions/v1/cleanup-transcript"),
             200, QStringLiteral("412 chars"));
    EXPECT_EQ(curlTemplate(entry, QStringLiteral("Saturday, March 7, 2026 9:30:15 PM")),
              QStringLiteral(
                  "curl -sX POST \"https://api.example.test/functions/v1/cleanup-transcript\" \\\n"
                  "  -H \"Authorization: Bearer <YOUR_ANON_KEY>\" \\\n"
                  "  -H \"apikey: <YOUR_ANON_KEY>\" \\\n"
                  "  -H \"Content-Type: application/json\"\n"
                  "# Voxmire audit entry: 'Saturday, March 7, 2026 9:30:15 PM'\n"
                  "# Response: 200 in 312 ms — '412 chars'"));
    entry.statusCode = -1;
    entry.outcome = QStringLiteral("The network connection was lost.");
    EXPECT_TRUE(
        curlTemplate(entry, QStringLiteral("now"))
            .endsWith(QStringLiteral(
                "\n# Response: network error in 312 ms — 'The network connection was lost.'")));
}

// What a server or a network error put into the outcome, and whatever the host and path
// hold, stays text: the pasted template runs curl once, with the recorded target as one
// argument, and nothing else.
TEST(AuditEntryFormat, PastedIntoAShellAHostileTemplateRunsOnlyCurl) {
    AuditLog::Entry entry =
        call(QStringLiteral("api.example.test"),
             QStringLiteral("/functions/v1/a\"$(touch p1)`touch p2`\\\"!!b\n;touch p3\r"), 500,
             QStringLiteral(
                 "boom\ntouch p4\r\n$(touch p5) `touch p6` \"; touch p7 ' ; touch p9 \x1b[2J"));
    const QString script = curlTemplate(entry, QStringLiteral("Sat\ntouch p8"));
    EXPECT_EQ(script.count(QLatin1Char('\n')), 5);
    EXPECT_FALSE(script.contains(QLatin1Char('\r')));
    EXPECT_FALSE(script.contains(QChar(0x1b)));

    QProcess syntax;
    syntax.start(QStringLiteral("bash"), {QStringLiteral("-n")});
    syntax.write(script.toUtf8());
    syntax.closeWriteChannel();
    ASSERT_TRUE(syntax.waitForFinished(10000));
    EXPECT_EQ(syntax.exitCode(), 0) << syntax.readAllStandardError().toStdString();

    const QString url = QStringLiteral(
        "https://api.example.test/functions/v1/a\"$(touch p1)`touch p2`\\\"!!b "
        ";touch p3 ");
    const QStringList arguments = {QStringLiteral("-sX"),
                                   QStringLiteral("POST"),
                                   url,
                                   QStringLiteral("-H"),
                                   QStringLiteral("Authorization: Bearer <YOUR_ANON_KEY>"),
                                   QStringLiteral("-H"),
                                   QStringLiteral("apikey: <YOUR_ANON_KEY>"),
                                   QStringLiteral("-H"),
                                   QStringLiteral("Content-Type: application/json")};
    for (const bool interactive : {false, true}) {
        const ShellRun run = runInBash(script, interactive);
        EXPECT_EQ(run.curlArguments, arguments) << "interactive " << interactive;
        EXPECT_EQ(run.filesLeft,
                  interactive ? QStringList{QStringLiteral("history-spliced")} : QStringList{})
            << "interactive " << interactive;
    }
}

// Where a shell runs the comment lines as commands (zsh without interactive comments), their
// recorded text is still only arguments: a shell told that ":" is the comment leader runs
// nothing the outcome or the timestamp holds.
TEST(AuditEntryFormat, CommentLinesRunAsCommandsExpandNothing) {
    AuditLog::Entry entry =
        call(QStringLiteral("api.example.test"), QStringLiteral("/functions/v1/transcribe-audio"),
             500, QStringLiteral("boom; touch p1 $(touch p2) `touch p3` ' ; touch p4"));
    QString script = curlTemplate(entry, QStringLiteral("Sat; touch p5 | touch p6"));
    script.replace(QStringLiteral("\n# "), QStringLiteral("\n: "));
    const ShellRun run = runInBash(script, false);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.filesLeft, QStringList{});
}
