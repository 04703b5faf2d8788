#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonObject>

#include "Diagnostics/CrashEventFilter.h"
#include "Diagnostics/TelemetryThrottleGate.h"

namespace {

const QString kJwt = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjMifQ.c2lnbmF0dXJl-_x");

CrashEvent messageEvent(const QString& text, CrashEvent::Level level = CrashEvent::Level::error) {
    CrashEvent event;
    event.level = level;
    event.message = text;
    return event;
}

TEST(CrashEventFilterTest, EveryRedactionPatternCompiles) {
    ASSERT_EQ(redactionRules().size(), 3);
    for (const RedactionRule& rule : redactionRules())
        EXPECT_TRUE(rule.pattern.isValid()) << rule.pattern.pattern().toStdString() << ": "
                                            << rule.pattern.errorString().toStdString();
}

TEST(CrashEventFilterTest, RedactsEmailsTokensAndBearerCredentials) {
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("Authorization: Bearer xyz"),
         QStringLiteral("Authorization: Bearer [redacted-token]")},
        {QStringLiteral("auth BEARER\tabc.def/+="), QStringLiteral("auth Bearer [redacted-token]")},
        {QStringLiteral("mail jane.doe+x@mail.example.org now"),
         QStringLiteral("mail [redacted-email] now")},
        {QStringLiteral("token ") + kJwt, QStringLiteral("token [redacted-jwt]")},
        // The token rule runs first: the bearer word and its white space stay as written.
        {QStringLiteral("bearer  ") + kJwt, QStringLiteral("bearer  [redacted-jwt]")},
        {QStringLiteral("a@b.c stays, as does plain text"),
         QStringLiteral("a@b.c stays, as does plain text")},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(redactSecrets(input), expected) << input.toStdString();
}

TEST(CrashEventFilterTest, ScrubsEveryTextOfTheEvent) {
    const QString secret = QStringLiteral("user jane@example.com sent Bearer abc123");
    const QString clean = QStringLiteral("user [redacted-email] sent Bearer [redacted-token]");
    CrashEvent event = messageEvent(secret);
    event.exceptions = {{QStringLiteral("NetworkError"), secret}};
    event.tags = {{QStringLiteral("reason"), secret}};
    event.extra = QJsonObject{{QStringLiteral("nested"), QJsonArray{secret, 7}}};
    event.breadcrumbs = {{QStringLiteral("http"), secret}};

    scrubCrashEvent(event);

    EXPECT_EQ(event.exceptions.first().type, QStringLiteral("NetworkError"));
    EXPECT_EQ(event.exceptions.first().value, clean);
    EXPECT_EQ(event.message, clean);
    EXPECT_EQ(event.tags.value(QStringLiteral("reason")), clean);
    EXPECT_EQ(event.extra->value(QStringLiteral("nested")).toArray(), (QJsonArray{clean, 7}));
    EXPECT_EQ(event.breadcrumbs.first().message, clean);
}

TEST(CrashEventFilterTest, FingerprintsFollowTheFirstRuleThatApplies) {
    CrashEvent exception = messageEvent(QStringLiteral("ignored"));
    exception.exceptions = {{QStringLiteral("DecodeError"), QStringLiteral("v")}};
    exception.logger = QStringLiteral("net");
    CrashEvent warning = exception;
    warning.level = CrashEvent::Level::warning;
    CrashEvent reason = messageEvent(QStringLiteral("error_encountered"), CrashEvent::Level::info);
    reason.tags = {{QStringLiteral("reason"), QStringLiteral("timeout")},
                   {QStringLiteral("category"), QStringLiteral("network")}};
    CrashEvent fellBack =
        messageEvent(QStringLiteral("cleanup_fell_back"), CrashEvent::Level::info);
    fellBack.tags = {{QStringLiteral("reason"), QStringLiteral("soft_timeout")}};
    CrashEvent typed;
    typed.type = QStringLiteral("transaction");
    const CrashEvent bare;

    EXPECT_EQ(eventFingerprint(exception), QStringLiteral("exc:DecodeError|net|4"));
    EXPECT_EQ(eventFingerprint(warning), QStringLiteral("exc:DecodeError|net|3"));
    EXPECT_EQ(eventFingerprint(reason), QStringLiteral("reason:timeout|network|2"));
    EXPECT_EQ(eventFingerprint(fellBack), QStringLiteral("reason:soft_timeout||2"));
    EXPECT_EQ(eventFingerprint(messageEvent(QStringLiteral("boom"))),
              QStringLiteral("msg:boom||4"));
    EXPECT_EQ(eventFingerprint(typed), QStringLiteral("type:transaction||4"));
    EXPECT_EQ(eventFingerprint(bare), QStringLiteral("type:unknown||4"));

    const QString prefix(120, QLatin1Char('x'));
    EXPECT_EQ(eventFingerprint(messageEvent(prefix + QStringLiteral("A"))),
              eventFingerprint(messageEvent(prefix + QStringLiteral("B"))));
}

class ThrottleTest : public ::testing::Test {
protected:
    std::optional<CrashEvent> pass(const CrashEvent& event, qint64 atSeconds) {
        return throttleBeforeSend(event, start.addSecs(atSeconds), gate);
    }
    static std::optional<qint64> extraNumber(const std::optional<CrashEvent>& event,
                                             const char* key) {
        if (!event || !event->extra || !event->extra->contains(QLatin1String(key)))
            return std::nullopt;
        return event->extra->value(QLatin1String(key)).toInteger();
    }

    const QDateTime start = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    TelemetryThrottleGate gate;
    const CrashEvent event = messageEvent(QStringLiteral("same failure"));
};

TEST_F(ThrottleTest, SendsPowersOfTwoWithTheirCounts) {
    QList<int> sent;
    for (int n = 1; n <= 10; ++n) {
        const std::optional<CrashEvent> result = pass(event, n);
        if (!result)
            continue;
        sent.append(n);
        EXPECT_EQ(extraNumber(result, "occurrence_count"), n);
        const std::optional<qint64> suppressed = extraNumber(result, "suppressed_since_last_send");
        EXPECT_EQ(suppressed, n == 4   ? std::optional<qint64>(1)
                              : n == 8 ? std::optional<qint64>(3)
                                       : std::nullopt);
    }
    EXPECT_EQ(sent, (QList<int>{1, 2, 4, 8}));
}

TEST_F(ThrottleTest, QuietWindowRestartsOnlyAfterMoreThanAnHour) {
    pass(event, 0);
    EXPECT_EQ(extraNumber(pass(event, 3600), "occurrence_count"), 2);
    EXPECT_EQ(extraNumber(pass(event, 3600 + 3601), "occurrence_count"), 1);
}

TEST_F(ThrottleTest, DroppedOccurrencesKeepTheWindowOpen) {
    // Every 30 minutes for a day: the count never restarts.
    qint64 last = 0;
    for (int n = 0; n < 48; ++n)
        if (const auto result = pass(event, n * 1800))
            last = *extraNumber(result, "occurrence_count");
    EXPECT_EQ(last, 32);
}

TEST_F(ThrottleTest, FatalEventsAlwaysPassUntouched) {
    const CrashEvent fatal = messageEvent(QStringLiteral("crash"), CrashEvent::Level::fatal);
    for (int n = 0; n < 3; ++n) {
        const std::optional<CrashEvent> result = pass(fatal, n);
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->extra);
    }
}

TEST_F(ThrottleTest, PruneKeepsTheMostRecentlySeen) {
    TelemetryThrottle throttle;
    for (int n = 0; n < 512; ++n)
        throttle.shouldSend(QString::number(n), start.addSecs(n));
    EXPECT_EQ(throttle.entries.size(), 512);
    throttle.shouldSend(QStringLiteral("new"), start.addSecs(600));
    EXPECT_EQ(throttle.entries.size(), 256);
    EXPECT_TRUE(throttle.entries.contains(QStringLiteral("new")));
    EXPECT_TRUE(throttle.entries.contains(QStringLiteral("511")));
    EXPECT_FALSE(throttle.entries.contains(QStringLiteral("256")));
    // A pruned fingerprint starts afresh.
    const TelemetryThrottle::Decision again =
        throttle.shouldSend(QStringLiteral("0"), start.addSecs(601));
    EXPECT_TRUE(again.send);
    EXPECT_EQ(again.occurrences, 1);
}

}  // namespace
