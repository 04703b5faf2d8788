#include <QSignalSpy>

#include "AuthFixture.h"

using namespace std::chrono_literals;
using TestSupport::await;

namespace {
const QString email = QStringLiteral("ada@example.com");
const QString password = QStringLiteral("correct horse battery");

QString messageOf(const AuthClient::Outcome<void>& outcome) {
    return outcome ? QString() : outcome.error().localizedDescription();
}
}  // namespace

TEST(AuthErrorMessage, RecognizedTextsBecomeTheirSentences) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"Invalid login credentials", "Email or password is incorrect."},
        {"INVALID LOGIN", "Email or password is incorrect."},
        {"invalid_credentials", "Email or password is incorrect."},
        {"User already registered", "An account already exists for that email. Try signing in."},
        {"user_already_exists", "An account already exists for that email. Try signing in."},
        {"Email Not Confirmed", "Confirm your email to continue."},
        {"Password should be at least 6 characters.", "Password must be at least 10 characters."},
        {"weak_password", "Password must be at least 10 characters."},
        {"otp_expired", "That code is wrong or has expired. Send a new one."},
        {"Token has expired or is invalid", "That code is wrong or has expired. Send a new one."},
        {"email rate limit exceeded", "Too many attempts — wait a minute and try again."},
        {"over_email_send_rate_limit", "Too many attempts — wait a minute and try again."},
        {"Unsupported provider: provider is not enabled",
         "That sign-in method isn't enabled. Try another."},
        {"rate limit after invalid login", "Email or password is incorrect."},
        {"Could not connect to the server.", "Could not connect to the server."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AuthClient::authErrorMessage(QString::fromUtf8(c.text)),
                  QString::fromUtf8(c.message))
            << c.text;
}

TEST(AuthErrorMessage, ErrorsOfTheServiceClientMap) {
    EXPECT_EQ(AuthClient::mapError(AuthServiceError::ofKind(AuthServiceError::Kind::cancelled, {}))
                  .localizedDescription(),
              QStringLiteral("Sign-in was cancelled."));
    EXPECT_EQ(
        AuthClient::mapError(AuthServiceError::ofKind(AuthServiceError::Kind::missingSession, {}))
            .localizedDescription(),
        QStringLiteral("Not signed in."));
    EXPECT_EQ(
        AuthClient::mapError(AuthServiceError::network(UrlError::withCode(UrlError::timedOut)))
            .localizedDescription(),
        QStringLiteral("The request timed out."));
}

TEST(SixDigitCode, OnlySixAsciiDigitsBetweenSpacesAndTabs) {
    struct Case {
        QString text;
        bool valid;
    };
    const Case cases[] = {
        {QStringLiteral("123456"), true},     {QStringLiteral(" \t123456 \t"), true},
        {QStringLiteral("12345"), false},     {QStringLiteral("1234567"), false},
        {QStringLiteral("123 56"), false},    {QStringLiteral("12a456"), false},
        {QStringLiteral("123456\n"), false},  {QString::fromUtf8("１２３４５６"), false},
        {QString::fromUtf8("١٢٣٤٥٦"), false}, {QString(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AuthClient::isSixDigitCode(c.text), c.valid) << c.text.toStdString();
}

class AuthSignInTest : public AuthFixture {};

TEST_F(AuthSignInTest, PasswordSignInSucceedsAndFailsWithTheSentences) {
    service.addUser(email, password);
    service.addUser(QStringLiteral("new@example.com"), password, false);
    EXPECT_EQ(messageOf(await(client->signIn(email, QStringLiteral("wrong password")))),
              QStringLiteral("Email or password is incorrect."));
    EXPECT_EQ(messageOf(await(client->signIn(QStringLiteral("new@example.com"), password))),
              QStringLiteral("Confirm your email to continue."));
    EXPECT_FALSE(client->session().has_value());

    EXPECT_TRUE(await(client->signIn(email, password)).ok());
    EXPECT_EQ(client->signedInEmail(), email);
    EXPECT_TRUE(await(storage.retrieve(AuthServiceClient::storageKey)).value().has_value());

    const auto& request = service.requests().back();
    EXPECT_EQ(request.route, QStringLiteral("token:password"));
    EXPECT_EQ(request.header("apikey"), FakeAuthService::anonKey.toUtf8());
}

TEST_F(AuthSignInTest, SignUpSignsInAtOnceOrAsksForConfirmation) {
    auto immediate = await(client->signUp(email, password));
    ASSERT_TRUE(immediate.ok());
    EXPECT_FALSE(immediate.value());
    EXPECT_EQ(client->signedInEmail(), email);

    await(client->signOutLocal());
    service.requireEmailConfirmation = true;
    auto pending = await(client->signUp(QStringLiteral("grace@example.com"), password));
    ASSERT_TRUE(pending.ok());
    EXPECT_TRUE(pending.value());
    EXPECT_FALSE(client->session().has_value());
}

TEST_F(AuthSignInTest, SignUpFailuresShowTheirSentences) {
    service.addUser(email, password);
    auto taken = await(client->signUp(email, password));
    ASSERT_FALSE(taken.ok());
    EXPECT_EQ(taken.error().localizedDescription(),
              QStringLiteral("An account already exists for that email. Try signing in."));
    auto weak = await(client->signUp(QStringLiteral("grace@example.com"), QStringLiteral("short")));
    ASSERT_FALSE(weak.ok());
    EXPECT_EQ(weak.error().localizedDescription(),
              QStringLiteral("Password must be at least 10 characters."));
}

TEST_F(AuthSignInTest, EmailCodeSignsInAndAWrongCodeOrARateLimitSaysSo) {
    service.failNext(
        QStringLiteral("otp"), 429,
        QJsonObject{{QStringLiteral("error_code"), QStringLiteral("over_email_send_rate_limit")},
                    {QStringLiteral("msg"), QStringLiteral("email rate limit exceeded")}});
    EXPECT_EQ(messageOf(await(client->sendEmailCode(email))),
              QStringLiteral("Too many attempts — wait a minute and try again."));

    EXPECT_TRUE(await(client->sendEmailCode(email)).ok());
    EXPECT_TRUE(service.requests().back().body.value(QStringLiteral("create_user")).toBool());
    EXPECT_EQ(messageOf(await(client->verifyEmailCode(email, QStringLiteral("000000")))),
              QStringLiteral("That code is wrong or has expired. Send a new one."));
    EXPECT_TRUE(await(client->verifyEmailCode(email, service.lastCode(email))).ok());
    EXPECT_EQ(client->signedInEmail(), email);
    EXPECT_EQ(service.requests().back().body.value(QStringLiteral("type")).toString(),
              QStringLiteral("email"));
}

TEST_F(AuthSignInTest, UnrecognizedServerTextIsShownAsItCame) {
    service.failNext(QStringLiteral("token:password"), 500,
                     QJsonObject{{QStringLiteral("msg"), QStringLiteral("Database Unavailable")}});
    EXPECT_EQ(messageOf(await(client->signIn(email, password))),
              QStringLiteral("Database Unavailable"));
    service.stop();
    EXPECT_EQ(messageOf(await(client->signIn(email, password))),
              QStringLiteral("Could not connect to the server."));
}

class WebSignInTest : public AuthFixture {
protected:
    // A sign-in that a failed check left waiting ends before the client goes.
    void TearDown() override { client->cancelWebSignIn(); }

    // What the browser does: load the authorize address; the service answers with a
    // redirect to our callback URL.
    QUrl followAuthorize() {
        EXPECT_TRUE(TestSupport::spinUntil([&] { return !opened.empty(); }));
        const HttpResponse reply = TestSupport::await(network.send({opened.back()}));
        return QUrl::fromEncoded(reply.header("location").value_or(QByteArray()));
    }
};

TEST_F(WebSignInTest, PkceSignInCompletesThroughTheCallback) {
    auto signIn = client->signInWithProvider(AuthClient::Provider::google);
    const QUrl callback = followAuthorize();
    ASSERT_EQ(callback.scheme(), QStringLiteral("voxmire"));
    const QUrlQuery authorize(opened.back());
    EXPECT_EQ(authorize.queryItemValue(QStringLiteral("provider")), QStringLiteral("google"));
    EXPECT_EQ(authorize.queryItemValue(QStringLiteral("code_challenge_method")),
              QStringLiteral("s256"));

    EXPECT_TRUE(client->sdk().handleCallbackURL(callback));
    EXPECT_TRUE(await(std::move(signIn)).ok());
    EXPECT_EQ(client->signedInEmail(), service.providerEmail);
    // The same callback again belongs to no running sign-in.
    EXPECT_FALSE(client->sdk().handleCallbackURL(callback));
}

TEST_F(WebSignInTest, ForgedCallbacksDoNothing) {
    auto signIn = client->signInWithProvider(AuthClient::Provider::apple);
    const QUrl genuine = followAuthorize();
    const QString state = QUrlQuery(genuine).queryItemValue(QStringLiteral("state"));
    const QString forged[] = {
        QStringLiteral("voxmire://auth/callback?state=unknown&code=code-1"),
        QStringLiteral("voxmire://auth/callback#access_token=stolen&refresh_token=stolen"),
        QStringLiteral("voxmire://auth/callback?state=%1&code=x&access_token=stolen").arg(state),
        QStringLiteral("voxmire://elsewhere/callback?state=%1&code=x").arg(state),
        QStringLiteral("voxmire://auth/callback?state=%1").arg(state),
    };
    for (const QString& url : forged)
        EXPECT_FALSE(client->sdk().handleCallbackURL(QUrl(url))) << url.toStdString();
    EXPECT_FALSE(client->session().has_value());
    EXPECT_EQ(service.count(QStringLiteral("token:pkce")), 0);

    EXPECT_TRUE(client->sdk().handleCallbackURL(genuine));
    EXPECT_TRUE(await(std::move(signIn)).ok());
}

TEST_F(WebSignInTest, DisabledProviderComesBackAsItsSentence) {
    service.settings = QJsonObject{{QStringLiteral("external"), QJsonObject{}}};
    auto signIn = client->signInWithProvider(AuthClient::Provider::apple);
    // The service sends the browser back with the error in the callback.
    const QUrl callback = followAuthorize();
    EXPECT_TRUE(client->sdk().handleCallbackURL(callback));
    auto outcome = await(std::move(signIn));
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().localizedDescription(),
              QStringLiteral("That sign-in method isn't enabled. Try another."));
}

TEST_F(WebSignInTest, NoCallbackWithinTheTimeoutIsACancelAndALateCallbackIsIgnored) {
    auto signIn = client->signInWithProvider(AuthClient::Provider::google);
    const QUrl callback = followAuthorize();
    clock.advance(AuthClient::webSignInTimeout - 1s);
    EXPECT_FALSE(signIn.isReady());
    clock.advance(1s);
    auto outcome = await(std::move(signIn));
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().kind, AuthClient::AuthError::Kind::userCancelled);
    EXPECT_EQ(outcome.error().localizedDescription(), QStringLiteral("Sign-in was cancelled."));
    EXPECT_FALSE(client->sdk().handleCallbackURL(callback));
    EXPECT_FALSE(client->session().has_value());
}

TEST_F(WebSignInTest, CancelFromTheWindowEndsTheWait) {
    auto signIn = client->signInWithProvider(AuthClient::Provider::google);
    ASSERT_TRUE(TestSupport::spinUntil([&] { return !opened.empty(); }));
    client->cancelWebSignIn();
    auto outcome = await(std::move(signIn));
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().kind, AuthClient::AuthError::Kind::userCancelled);
}

// A client that goes while a callback's code is being exchanged (the sign-in window was
// closed, then the account client made anew) is not reached by the exchange's answer.
TEST_F(WebSignInTest, AnExchangeThatEndsAfterItsClientWentLeavesItAlone) {
    auto signIn = client->signInWithProvider(AuthClient::Provider::google);
    const QUrl callback = followAuthorize();
    bool answered = false;
    service.duringNext(QStringLiteral("token:pkce"), [&] {
        client->cancelWebSignIn();
        client = makeClient();
        answered = true;
    });
    ASSERT_TRUE(client->sdk().handleCallbackURL(callback));
    ASSERT_TRUE(TestSupport::spinUntil([&] { return answered; }));
    EXPECT_FALSE(await(std::move(signIn)).ok());
    // The answer reaches the transfer of the client that went.
    TestSupport::spinUntil([] { return false; }, 500ms);
    EXPECT_FALSE(storedSessionBytes().has_value());
    EXPECT_FALSE(client->session().has_value());
}
