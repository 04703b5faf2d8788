// The sign-in window's events through the application's telemetry service: the real window
// over the fake auth service, the service's real analytics client against a fake analytics
// server on loopback, and an audit log in memory.

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include "Account/AuthFixture.h"
#include "Account/TelemetryServiceSink.h"
#include "Diagnostics/TelemetryService.h"
#include "Diagnostics/TelemetryThrottleGate.h"
#include "Platform/Net/HttpAnalyticsClient.h"
#include "Platform/Net/HttpCrashReporter.h"
#include "Platform/UserDefaults.h"
#include "Settings/SettingsStore.h"
#include "Storage/AuditLog.h"
#include "Windows/SignIn/SignInWindowController.h"
#include "Windows/SignIn/VoxmireField.h"
#include "Windows/SignIn/VoxmireGradientButton.h"
#include "harness/servers/FakeHttpServer.h"

namespace {

const QString kBatch = QStringLiteral("/batch");
const QString email = QStringLiteral("ada@example.com");
const QString password = QStringLiteral("correct horse battery");

class SignInTelemetryTest : public AuthFixture {
protected:
    void SetUp() override {
        static int counter = 0;
        defaults = std::make_unique<UserDefaults>(
            QDir(TestSupport::testRoot())
                .filePath(QStringLiteral("sign-in-telemetry-%1.json").arg(++counter)));
        settings = std::make_unique<SettingsStore>(*defaults);
        settings->setAuditLogRetention(SettingsStore::AuditLogRetention::forever);
        auditLog = std::make_unique<AuditLog>(QString(), *defaults, clock,
                                              [this] { return settings->auditLogRetention(); });
        analyticsServer.serve(kBatch, {200, "{}", "application/json"});
        service.addUser(email, password);
        // Built before the sink is installed, as a window may be: it still reports to it.
        controller = std::make_unique<SignInWindowController>(*client, TelemetrySink::shared());
    }
    void TearDown() override { TelemetrySink::setShared(nullptr); }

    // The launch: the service started under the user's choice and installed as the sink.
    void launch(const QString& analyticsKey) {
        TelemetryService::Configuration config;
        config.analyticsKey = analyticsKey;
        config.analyticsHost = analyticsServer.baseUrl().toString();
        telemetry = std::make_unique<TelemetryService>(
            config, TelemetryService::Dependencies{analytics, crashReporter, *settings, *auditLog,
                                                   clock, gate});
        telemetry->startTelemetry();
        sink = std::make_unique<TelemetryServiceSink>(*telemetry);
        TelemetrySink::setShared(sink.get());
    }

    // A failed and then a successful password sign-in through the window.
    void signInWrongThenRight() {
        controller->show();
        SignInView& view = *controller->view();
        ASSERT_TRUE(TestSupport::spinUntil([&] { return view.state().providers.has_value(); }));
        QTest::keyClicks(view.controls().emailField->entry(), email);
        for (const QString& attempt : {QStringLiteral("wrong password"), password}) {
            view.controls().passwordField->entry()->clear();
            QTest::keyClicks(view.controls().passwordField->entry(), attempt);
            const auto before = service.requests().size();
            view.controls().primary->click();
            ASSERT_TRUE(TestSupport::spinUntil(
                [&] { return service.requests().size() > before && !view.state().isWorking; }));
        }
        ASSERT_TRUE(client->session().has_value());
    }

    QList<QJsonObject> analyticsEvents() const {
        QList<QJsonObject> events;
        for (const FakeHttpServer::Request& request : analyticsServer.requestsTo(kBatch))
            for (const QJsonValue& event : request.json()[QStringLiteral("batch")].toArray())
                events.append(event.toObject());
        return events;
    }
    QStringList auditOutcomes() const {
        QStringList outcomes;
        for (const AuditLog::Entry& entry : auditLog->entries())
            outcomes.prepend(entry.outcome);
        return outcomes;
    }

    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<AuditLog> auditLog;
    FakeHttpServer analyticsServer;
    TelemetryThrottleGate gate;
    HttpAnalyticsClient analytics;
    HttpCrashReporter crashReporter;
    std::unique_ptr<TelemetryService> telemetry;
    std::unique_ptr<TelemetryServiceSink> sink;
    std::unique_ptr<SignInWindowController> controller;
};

TEST_F(SignInTelemetryTest, EachAttemptIsSentWithItsPropertiesAndAuditedOnce) {
    launch(QStringLiteral("projectkey"));
    ASSERT_TRUE(telemetry->analyticsStarted());
    signInWrongThenRight();

    EXPECT_EQ(auditOutcomes(),
              (QStringList{QStringLiteral("signin_failed → analytics queued"),
                           QStringLiteral("signin_succeeded → analytics queued")}));
    ASSERT_TRUE(TestSupport::spinUntil([&] { return analyticsEvents().size() >= 2; }));
    const QList<QJsonObject> events = analyticsEvents();
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0][QStringLiteral("event")].toString(), QStringLiteral("signin_failed"));
    EXPECT_EQ(events[0][QStringLiteral("properties")].toObject(),
              (QJsonObject{{QStringLiteral("provider"), QStringLiteral("email")},
                           {QStringLiteral("reason"), QStringLiteral("invalid_credentials")}}));
    EXPECT_EQ(events[1][QStringLiteral("event")].toString(), QStringLiteral("signin_succeeded"));
    EXPECT_EQ(events[1][QStringLiteral("properties")].toObject(),
              (QJsonObject{{QStringLiteral("provider"), QStringLiteral("email")}}));
}

// Opted out, or analytics not started (a build without its key): the attempts leave no trace.
TEST_F(SignInTelemetryTest, NothingLeavesWhenOptedOutOrAnalyticsNotStarted) {
    struct Case {
        const char* name;
        bool optedOut;
        QString analyticsKey;
    };
    const std::vector<Case> cases = {
        {"opted out", true, QStringLiteral("projectkey")},
        {"not started", false, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->setAnalyticsOptedOut(c.optedOut);
        launch(c.analyticsKey);
        ASSERT_FALSE(telemetry->analyticsStarted());
        signInWrongThenRight();
        TestSupport::await(client->signOut());
        EXPECT_TRUE(auditLog->entries().isEmpty());
    }
    // An upload wrongly begun would arrive meanwhile.
    TestSupport::spinUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(analyticsServer.requests().isEmpty());
}

}  // namespace
