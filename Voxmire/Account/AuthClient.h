#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "Account/AuthServiceClient.h"
#include "Account/KeychainAuthStorage.h"
#include "Support/Async.h"
#include "Support/Clock.h"
#include "Support/Result.h"
#include "Support/UrlError.h"

// The one object of the process that knows whether the user is signed in. It owns the
// auth service client (`sdk`), restores and refreshes the session kept in the keyring,
// publishes it, and hands out the access token that authorizes every backend call.
// Main thread only.
class AuthClient : public QObject {
    Q_OBJECT
public:
    struct Session {
        struct User {
            QString id;     // the account's UUID, upper-case, 8-4-4-4-12
            QString email;  // "" when the account has no e-mail address
            bool operator==(const User&) const = default;
        };
        QString accessToken;
        QString refreshToken;
        QDateTime expiresAt;
        User user;
        bool operator==(const Session&) const = default;
    };

    struct EnabledProviders {
        bool apple = false;
        bool google = false;
        bool email = true;
        bool operator==(const EnabledProviders&) const = default;
    };

    // The one error of the sign-in operations; its description is shown as it stands.
    struct AuthError {
        enum class Kind { server, userCancelled };
        Kind kind = Kind::server;
        QString message;

        static AuthError server(QString message) { return {Kind::server, std::move(message)}; }
        static AuthError userCancelled() { return {Kind::userCancelled, {}}; }
        QString localizedDescription() const;
    };

    template <typename T>
    using Outcome = Result<T, AuthError>;
    using Provider = AuthServiceClient::Provider;

    struct Dependencies {
        AuthServiceClient::Options service;
        KeychainAuthStorage& storage;
        HttpTransport& network;
        Clock& clock;
        AuthServiceClient::OpenBrowser openBrowser;
    };

    static const QUrl webSignInRedirectUrl;
    static constexpr Clock::Duration webSignInTimeout = std::chrono::seconds(240);
    static const QString keyringUnavailableMessage;

    explicit AuthClient(Dependencies dependencies);

    // The account client of the process, over the backend of this build.
    static AuthClient& shared();

    AuthServiceClient& sdk() { return sdk_; }

    const std::optional<Session>& session() const { return session_; }
    const std::optional<UrlError>& refreshFailure() const { return refreshFailure_; }
    const std::optional<QDateTime>& enabledProvidersFetchedAt() const {
        return enabledProvidersFetchedAt_;
    }
    // The access token while it stays valid for at least 60 more seconds; never refreshes.
    std::optional<QString> currentAccessToken() const;
    std::optional<QString> signedInEmail() const;

    // Migrates the older keyring item once, then loads (and renews when due) the session
    // and publishes it. True only when a valid session came out of it.
    QCoro::Task<bool> restoreSession();
    // The sign-in methods the backend allows; a fetch within the last 60 s is reused
    // unless `force`. Never fails: a failed fetch gives the last answer or the defaults.
    QCoro::Task<EnabledProviders> refreshEnabledProviders(bool force);
    // Ends the session everywhere (global) or on this computer (local); the session is
    // always gone here afterwards.
    QCoro::Task<> signOut();
    QCoro::Task<> signOutLocal();
    // The refresh did not reach the service, or the service could not answer it.
    static bool isTransientRefreshFailure(const AuthServiceError& error);

    // Sign-in operations. signUp's value is true when the e-mail must be confirmed first.
    QCoro::Task<Outcome<bool>> signUp(QString email, QString password);
    QCoro::Task<Outcome<void>> signIn(QString email, QString password);
    QCoro::Task<Outcome<void>> sendEmailCode(QString email);
    QCoro::Task<Outcome<void>> verifyEmailCode(QString email, QString code);
    // Sign-in in the system browser; gives up (as cancelled) after webSignInTimeout.
    QCoro::Task<Outcome<void>> signInWithProvider(Provider provider);
    // Ends a running browser sign-in as cancelled (the browser tab cannot tell us).
    void cancelWebSignIn();

    static AuthError mapError(const AuthServiceError& error);
    // The sentence shown for a service's error text.
    static QString authErrorMessage(const QString& text);
    // Exactly six ASCII digits once spaces and tabs are trimmed from both ends.
    static bool isSixDigitCode(const QString& text);

signals:
    void sessionChanged();
    void enabledProvidersChanged();
    // The keyring could not keep the session: it lasts until the application quits.
    // Sent once per process.
    void keyringUnavailable(const QString& message);

private:
    void publishSession(std::optional<Session> session);
    void onAuthStateChanged(std::optional<AuthServiceSession> session);
    void onStorageFailed(const QString& description);
    QCoro::Task<> migrateLegacySession();
    std::optional<EnabledProviders> decodeSettings(const QJsonObject& body) const;

    Clock& clock_;
    KeychainAuthStorage& storage_;
    AuthServiceClient sdk_;
    std::optional<Session> session_;
    std::optional<UrlError> refreshFailure_;
    std::optional<EnabledProviders> enabledProviders_;
    std::optional<QDateTime> enabledProvidersFetchedAt_;
    SerialQueue migration_;
    std::optional<CancelToken> webSignIn_;
    bool keyringNoticeSent_ = false;
};
