#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpServer>
#include <cmath>
#include <limits>

#include "Account/AuthTokenProvider.h"
#include "AuthFixture.h"
#include "Support/BackendConfig.h"
#include "Support/SecurePeer.h"

using namespace std::chrono_literals;
using TestSupport::await;

namespace {
const QString email = QStringLiteral("ada@example.com");

QByteArray legacyBlob(const QString& access, const QString& refresh) {
    return QJsonDocument(QJsonObject{{QStringLiteral("accessToken"), access},
                                     {QStringLiteral("refreshToken"), refresh}})
        .toJson();
}
}  // namespace

class AuthClientTest : public AuthFixture {
protected:
    // A signed-in session kept in the keyring whose access token is past its renewal
    // time, seen by a client that starts fresh (as after a restart). The client before
    // goes first, so that none of its timers fires.
    void keepExpiringSessionAndRestart() {
        client = makeClient();
        signInAs(email);
        clock.advance(std::chrono::seconds(service.accessTokenLifetimeSeconds - 30));
        client = makeClient();
    }

    void putLegacyItem(const QByteArray& bytes) {
        ASSERT_TRUE(await(keyring.store(KeychainAuthStorage::legacySchema,
                                        KeychainAuthStorage::legacyQuery(), {}, bytes))
                        .ok());
    }

    bool legacyItemPresent() {
        auto found = await(
            keyring.lookup(KeychainAuthStorage::legacySchema, KeychainAuthStorage::legacyQuery()));
        return found && found.value().has_value();
    }
};

TEST_F(AuthClientTest, TokenIsHandedOutOnlyWhileValidForSixtyMoreSeconds) {
    signInAs(email);
    const auto requestsBefore = service.requests().size();
    const QString token = client->session()->accessToken;
    struct Case {
        int secondsLeft;
        bool handedOut;
    };
    for (const Case& c : {Case{61, true}, Case{60, true}, Case{59, false}, Case{-5, false}}) {
        clock.setNow(client->session()->expiresAt.addSecs(-c.secondsLeft));
        EXPECT_EQ(client->currentAccessToken().has_value(), c.handedOut) << c.secondsLeft;
        if (c.handedOut) {
            EXPECT_EQ(*client->currentAccessToken(), token);
        }
    }
    EXPECT_EQ(service.requests().size(), requestsBefore);
}

TEST_F(AuthClientTest, RestoreAfterRestartPublishesTheKeptSession) {
    signInAs(email);
    const AuthClient::Session before = *client->session();
    client = makeClient();
    EXPECT_FALSE(client->session().has_value());

    EXPECT_TRUE(await(client->restoreSession()));
    ASSERT_TRUE(client->session().has_value());
    EXPECT_EQ(*client->session(), before);
    EXPECT_EQ(client->session()->user.id, client->session()->user.id.toUpper());
    EXPECT_EQ(QUuid::fromString(client->session()->user.id).isNull(), false);
    EXPECT_EQ(client->signedInEmail(), email);
    EXPECT_FALSE(client->refreshFailure().has_value());
    EXPECT_EQ(service.count(QStringLiteral("token:refresh_token")), 0);
}

TEST_F(AuthClientTest, AccountWithoutEmailHasAnEmptySignedInEmail) {
    signInAs(QString());
    EXPECT_EQ(client->signedInEmail(), QString());
}

TEST_F(AuthClientTest, RestoreWithNothingStoredIsSignedOut) {
    EXPECT_FALSE(await(client->restoreSession()));
    EXPECT_FALSE(client->session().has_value());
    EXPECT_FALSE(client->signedInEmail().has_value());
}

TEST_F(AuthClientTest, ExpiringSessionIsRenewedAndTheRenewalIsKept) {
    keepExpiringSessionAndRestart();
    EXPECT_TRUE(await(client->restoreSession()));
    EXPECT_EQ(service.count(QStringLiteral("token:refresh_token")), 1);
    ASSERT_TRUE(client->currentAccessToken().has_value());
    const auto kept = AuthServiceSession::fromStoredBytes(*storedSessionBytes());
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->accessToken, client->session()->accessToken);
}

TEST_F(AuthClientTest, ThreeOverlappingRestoresRefreshOnce) {
    keepExpiringSessionAndRestart();
    auto first = client->restoreSession();
    auto second = client->restoreSession();
    auto third = client->restoreSession();
    EXPECT_TRUE(await(std::move(first)));
    EXPECT_TRUE(await(std::move(second)));
    EXPECT_TRUE(await(std::move(third)));
    EXPECT_EQ(service.count(QStringLiteral("token:refresh_token")), 1);
    EXPECT_TRUE(client->currentAccessToken().has_value());
}

TEST_F(AuthClientTest, RefreshThatDoesNotReachTheServiceKeepsTheStoredSession) {
    struct Case {
        const char* name;
        int status;  // 0: the service is down
        int expectedCode;
    };
    for (const Case& c : {Case{"down", 0, UrlError::cannotConnectToHost},
                          Case{"503", 503, UrlError::cannotConnectToHost},
                          Case{"429", 429, UrlError::cannotConnectToHost}}) {
        SCOPED_TRACE(c.name);
        keepExpiringSessionAndRestart();
        const auto stored = storedSessionBytes();
        if (c.status == 0)
            service.stop();
        else
            service.failNext(QStringLiteral("token:refresh_token"), c.status);
        LogCapture log;

        EXPECT_FALSE(await(client->restoreSession()));
        ASSERT_TRUE(client->session().has_value());
        EXPECT_FALSE(client->currentAccessToken().has_value());
        ASSERT_TRUE(client->refreshFailure().has_value());
        EXPECT_EQ(client->refreshFailure()->code, c.expectedCode);
        EXPECT_TRUE(
            logged(log, QStringLiteral("[auth] refresh did not reach the server, session kept: ")));
        EXPECT_EQ(storedSessionBytes(), stored);
        service.start();
    }
}

TEST_F(AuthClientTest, TokenProviderReportsTheFailedRefreshAsText) {
    keepExpiringSessionAndRestart();
    service.stop();
    AuthTokenProvider provider(*client);
    EXPECT_FALSE(await(provider.restoreSession()));
    EXPECT_FALSE(provider.currentAccessToken().has_value());
    ASSERT_TRUE(provider.refreshFailure().has_value());
    EXPECT_EQ(provider.refreshFailure(), client->refreshFailure()->description);
    EXPECT_FALSE(provider.refreshFailure()->isEmpty());
    service.start();
}

TEST_F(AuthClientTest, RevokedRefreshTokenSignsOut) {
    keepExpiringSessionAndRestart();
    service.failNext(
        QStringLiteral("token:refresh_token"), 400,
        QJsonObject{{QStringLiteral("error_code"), QStringLiteral("refresh_token_not_found")},
                    {QStringLiteral("msg"), QStringLiteral("Invalid Refresh Token")}});
    EXPECT_FALSE(await(client->restoreSession()));
    EXPECT_FALSE(client->session().has_value());
    EXPECT_FALSE(client->refreshFailure().has_value());
    EXPECT_FALSE(storedSessionBytes().has_value());
}

TEST_F(AuthClientTest, AutomaticRefreshRenewsBeforeExpiry) {
    signInAs(email);
    ASSERT_TRUE(await(client->restoreSession()));
    const QString first = client->session()->accessToken;
    QSignalSpy published(client.get(), &AuthClient::sessionChanged);
    clock.advance(std::chrono::seconds(service.accessTokenLifetimeSeconds -
                                       int(AuthServiceClient::refreshMarginSeconds)));
    ASSERT_TRUE(TestSupport::spinUntil([&] { return published.count() > 0; }));
    EXPECT_NE(client->session()->accessToken, first);
    EXPECT_TRUE(client->currentAccessToken().has_value());
    EXPECT_EQ(service.count(QStringLiteral("token:refresh_token")), 1);
}

TEST_F(AuthClientTest, LegacyItemIsMigratedOnceAndDeleted) {
    const auto tokens = service.issueTokens(service.addUser(email, {}), 3600);
    putLegacyItem(legacyBlob(tokens.accessToken, tokens.refreshToken));
    LogCapture log;

    EXPECT_TRUE(await(client->restoreSession()));
    EXPECT_EQ(client->signedInEmail(), email);
    EXPECT_FALSE(legacyItemPresent());
    EXPECT_TRUE(storedSessionBytes().has_value());
    EXPECT_TRUE(
        logged(log, QStringLiteral("auth: migrated legacy v1.2.2 session into SDK storage")));
}

TEST_F(AuthClientTest, LegacyItemWithRefusedTokensIsDeletedAndRestoreGoesOn) {
    const auto tokens = service.issueTokens(service.addUser(email, {}), 10);
    putLegacyItem(legacyBlob(tokens.accessToken, QStringLiteral("revoked")));
    LogCapture log;
    EXPECT_FALSE(await(client->restoreSession()));
    EXPECT_FALSE(legacyItemPresent());
    EXPECT_TRUE(logged(log, QStringLiteral("auth: legacy session migration failed (")));
    EXPECT_TRUE(logged(log, QStringLiteral("); clearing and proceeding")));
}

TEST_F(AuthClientTest, UnreadableLegacyItemStaysAndIsIgnored) {
    for (const QByteArray& bytes : {QByteArray("not json"), QByteArray(R"({"accessToken":"a"})"),
                                    QByteArray(R"({"accessToken":"a","refreshToken":7})")}) {
        putLegacyItem(bytes);
        EXPECT_FALSE(await(client->restoreSession()));
        EXPECT_TRUE(legacyItemPresent()) << bytes.constData();
    }
    EXPECT_EQ(service.count(QStringLiteral("token:refresh_token")), 0);
    EXPECT_EQ(service.count(QStringLiteral("user")), 0);
}

TEST_F(AuthClientTest, LegacyItemIsKeptWhenTheNewSessionCannotBeStoredOrTheServiceIsDown) {
    const auto tokens = service.issueTokens(service.addUser(email, {}), 3600);
    putLegacyItem(legacyBlob(tokens.accessToken, tokens.refreshToken));

    service.stop();
    EXPECT_FALSE(await(client->restoreSession()));
    EXPECT_TRUE(legacyItemPresent());
    service.start();

    keyring.failStores = true;
    (void)await(client->restoreSession());
    EXPECT_TRUE(legacyItemPresent());
    EXPECT_EQ(client->signedInEmail(), email);  // signed in for this run, from memory

    keyring.failStores = false;
    client = makeClient();
    EXPECT_TRUE(await(client->restoreSession()));
    EXPECT_FALSE(legacyItemPresent());
}

TEST_F(AuthClientTest, EnabledProvidersAreCachedForSixtySeconds) {
    service.settings =
        QJsonObject{{QStringLiteral("external"), QJsonObject{{QStringLiteral("apple"), true},
                                                             {QStringLiteral("google"), false}}}};
    const AuthClient::EnabledProviders expected{true, false, true};
    EXPECT_EQ(await(client->refreshEnabledProviders(false)), expected);
    EXPECT_EQ(await(client->refreshEnabledProviders(false)), expected);
    EXPECT_EQ(service.count(QStringLiteral("settings")), 1);
    clock.advance(59s);
    (void)await(client->refreshEnabledProviders(false));
    EXPECT_EQ(service.count(QStringLiteral("settings")), 1);
    (void)await(client->refreshEnabledProviders(true));
    EXPECT_EQ(service.count(QStringLiteral("settings")), 2);
    clock.advance(61s);
    (void)await(client->refreshEnabledProviders(false));
    EXPECT_EQ(service.count(QStringLiteral("settings")), 3);

    const auto& request = service.requests().back();
    EXPECT_EQ(request.method, QByteArray("GET"));
    EXPECT_EQ(request.header("apikey"), FakeAuthService::anonKey.toUtf8());
    EXPECT_TRUE(request.header("authorization").isEmpty());
}

TEST_F(AuthClientTest, SettingsAnswersDecodeWithDefaults) {
    struct Case {
        const char* name;
        QJsonObject body;
        int status;
        AuthClient::EnabledProviders expected;
    };
    const AuthClient::EnabledProviders defaults{false, false, true};
    const Case cases[] = {
        {"empty external", QJsonObject{{QStringLiteral("external"), QJsonObject{}}}, 200, defaults},
        {"null flags",
         QJsonObject{
             {QStringLiteral("external"), QJsonObject{{QStringLiteral("email"), QJsonValue::Null},
                                                      {QStringLiteral("google"), true}}}},
         200,
         {false, true, true}},
        {"email off",
         QJsonObject{{QStringLiteral("external"), QJsonObject{{QStringLiteral("email"), false}}}},
         200,
         {false, false, false}},
        {"no external", QJsonObject{{QStringLiteral("other"), 1}}, 200, defaults},
        {"status 401", QJsonObject{{QStringLiteral("external"), QJsonObject{}}}, 401, defaults},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fresh = makeClient();
        LogCapture log;
        service.failNext(QStringLiteral("settings"), c.status, c.body);
        EXPECT_EQ(await(fresh->refreshEnabledProviders(false)), c.expected);
        EXPECT_EQ(fresh->enabledProvidersFetchedAt().has_value(),
                  c.status == 200 && c.body.contains(QStringLiteral("external")));
        if (!fresh->enabledProvidersFetchedAt()) {
            EXPECT_TRUE(logged(log, QStringLiteral("auth/v1/settings fetch failed: ")));
        }
    }
}

TEST_F(AuthClientTest, FailedSettingsFetchGivesTheLastGoodAnswer) {
    service.settings =
        QJsonObject{{QStringLiteral("external"), QJsonObject{{QStringLiteral("apple"), true}}}};
    const auto good = await(client->refreshEnabledProviders(false));
    const auto fetchedAt = client->enabledProvidersFetchedAt();
    service.failNext(QStringLiteral("settings"), 500);
    EXPECT_EQ(await(client->refreshEnabledProviders(true)), good);
    EXPECT_EQ(client->enabledProvidersFetchedAt(), fetchedAt);
}

TEST_F(AuthClientTest, SettingsFetchGivesUpAfterTenSeconds) {
    // A server that accepts the connection and never answers.
    QTcpServer stalled;
    ASSERT_TRUE(stalled.listen(QHostAddress::LocalHost));
    QUrl url = QUrl(QStringLiteral("http://127.0.0.1:%1/auth/v1").arg(stalled.serverPort()));
    AuthClient stalledClient({{url, FakeAuthService::anonKey}, storage, network, clock, {}});
    auto fetch = stalledClient.refreshEnabledProviders(false);
    ASSERT_TRUE(TestSupport::spinUntil([&] { return stalled.hasPendingConnections(); }));
    clock.advance(9s);
    EXPECT_FALSE(fetch.isReady());
    clock.advance(1s);
    EXPECT_EQ(await(std::move(fetch)), (AuthClient::EnabledProviders{false, false, true}));
}

TEST_F(AuthClientTest, SignOutEndsTheSessionOnTheServiceAndHere) {
    signInAs(email);
    const QString refresh = client->session()->refreshToken;
    await(client->signOut());
    EXPECT_FALSE(client->session().has_value());
    EXPECT_FALSE(storedSessionBytes().has_value());
    const auto& logout = service.requests().back();
    EXPECT_EQ(logout.route, QStringLiteral("logout"));
    EXPECT_EQ(logout.query.queryItemValue(QStringLiteral("scope")), QStringLiteral("global"));
    client = makeClient();
    EXPECT_FALSE(await(client->restoreSession()));
}

TEST_F(AuthClientTest, RenewalThatReturnsAfterASignOutOrAnotherSignInIsDropped) {
    const QString other = QStringLiteral("grace@example.com");
    struct Case {
        const char* name;
        bool signInAgain;  // as another account, while the renewal is on its way
    };
    for (const Case& c : {Case{"sign-out", false}, Case{"another account", true}}) {
        SCOPED_TRACE(c.name);
        keepExpiringSessionAndRestart();
        service.duringNext(QStringLiteral("token:refresh_token"), [&] {
            await(client->signOut());
            if (c.signInAgain)
                signInAs(other);
        });

        EXPECT_EQ(await(client->restoreSession()), c.signInAgain);
        const auto kept = storedSessionBytes();
        if (!c.signInAgain) {
            EXPECT_FALSE(client->session().has_value());
            EXPECT_FALSE(kept.has_value());
            continue;
        }
        EXPECT_EQ(client->signedInEmail(), other);
        ASSERT_TRUE(kept.has_value());
        EXPECT_EQ(AuthServiceSession::fromStoredBytes(*kept)->accessToken,
                  client->session()->accessToken);
    }
}

TEST_F(AuthClientTest, SignOutWithTheServiceDownStillLeavesNoStoredSession) {
    signInAs(email);
    service.stop();
    LogCapture log;
    await(client->signOut());
    EXPECT_FALSE(client->session().has_value());
    EXPECT_FALSE(storedSessionBytes().has_value());
    EXPECT_TRUE(logged(log, QStringLiteral("auth signOut server call failed: ")));
    service.start();
    client = makeClient();
    EXPECT_FALSE(await(client->restoreSession()));
}

TEST_F(AuthClientTest, SignOutLocalUsesLocalScopeAndDoesNotLog) {
    signInAs(email);
    service.stop();
    LogCapture log;
    await(client->signOutLocal());
    EXPECT_FALSE(client->session().has_value());
    EXPECT_FALSE(logged(log, QStringLiteral("signOut")));
}

TEST_F(AuthClientTest, WithoutAKeyringTheSessionLivesInMemoryAndTheUserIsToldOnce) {
    keyring.unavailable = true;
    QSignalSpy notices(client.get(), &AuthClient::keyringUnavailable);
    signInAs(email);
    EXPECT_TRUE(await(client->restoreSession()));
    await(client->signOut());
    signInAs(QStringLiteral("grace@example.com"));
    EXPECT_TRUE(client->currentAccessToken().has_value());
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.at(0).at(0).toString(), AuthClient::keyringUnavailableMessage);

    client = makeClient();
    EXPECT_FALSE(await(client->restoreSession()));
    EXPECT_EQ(keyring.size(), 0u);
}

TEST(BackendAddress, OnlyHttpsOrLoopbackHttpIsAllowed) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://api.example.com/auth/v1", true},
        {"http://127.0.0.1:8080/auth/v1", true},
        {"http://[::1]:8080/auth/v1", true},
        {"http://localhost:9/auth/v1", true},
        {"http://api.example.com/auth/v1", false},
        {"http://10.0.0.1/auth/v1", false},
        {"ftp://127.0.0.1/auth/v1", false},
        {"", false},
        {"/auth/v1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SecurePeer::accepts(QUrl(QString::fromLatin1(c.url))), c.allowed) << c.url;
}

TEST_F(AuthClientTest, DisallowedServiceAddressSendsNothing) {
    AuthClient plain(
        {{QUrl(QStringLiteral("http://auth.example.com/auth/v1")), FakeAuthService::anonKey},
         storage,
         network,
         clock,
         {}});
    auto outcome = await(plain.signIn(email, QStringLiteral("whatever")));
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().localizedDescription(),
              QStringLiteral("The account service is not set up in this build."));
    EXPECT_EQ(await(plain.refreshEnabledProviders(true)),
              (AuthClient::EnabledProviders{false, false, true}));
}

// An expiry becomes a date, and the keyring keeps it as a JSON number: one that is no number
// or fits no date is refused where it comes in (the service's answer, the access token, the
// keyring), and every session that is accepted comes back from the keyring as it went in.
TEST(AuthServiceSessionExpiry, AnExpiryThatFitsNoDateIsRefusedAndEveryOtherIsKept) {
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC);
    const QJsonObject user{
        {QStringLiteral("id"), QStringLiteral("6f1c8c43-5d1e-4b52-9a57-2d3f4a1b7e10")}};
    const auto answer = [&](const char* key, double value) {
        return QJsonObject{{QStringLiteral("access_token"), QStringLiteral("a")},
                           {QStringLiteral("refresh_token"), QStringLiteral("r")},
                           {QLatin1String(key), value},
                           {QStringLiteral("user"), user}};
    };
    const auto jwt = [](double exp) {
        return QStringLiteral("h.%1.s").arg(QString::fromLatin1(
            QJsonDocument(QJsonObject{{QStringLiteral("exp"), exp}})
                .toJson(QJsonDocument::Compact)
                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)));
    };
    const double inf = std::numeric_limits<double>::infinity();
    for (const double bad : {inf, -inf, std::nan(""), 1e300, -1e300, 1e13}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(AuthServiceSession::fromTokenResponse(answer("expires_in", bad), now));
        EXPECT_FALSE(AuthServiceSession::fromTokenResponse(answer("expires_at", bad), now));
        EXPECT_FALSE(
            AuthServiceSession::fromStoredBytes(QJsonDocument(answer("expires_at", bad)).toJson()));
        if (std::isfinite(bad)) {
            EXPECT_FALSE(accessTokenExpiry(jwt(bad)).has_value());
        }
    }
    for (const double good : {3600.0, 0.0, -60.0, 8e12}) {
        SCOPED_TRACE(good);
        const auto session = AuthServiceSession::fromTokenResponse(answer("expires_in", good), now);
        ASSERT_TRUE(session.has_value());
        EXPECT_EQ(AuthServiceSession::fromStoredBytes(session->toStoredBytes()), session);
    }
    EXPECT_EQ(accessTokenExpiry(jwt(1767229200)), 1767229200.0);
}
