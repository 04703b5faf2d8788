#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>

// A session of the auth service as its client keeps it.
struct AuthServiceSession {
    QString accessToken;
    QString refreshToken;
    double expiresAt = 0;  // seconds since 1970-01-01 00:00 UTC
    QUuid userId;
    QString email;  // empty when the account has none

    bool operator==(const AuthServiceSession&) const = default;

    // The service's token answer; expires_in counts from `now`. None when a field is missing
    // or the expiry fits no date.
    static std::optional<AuthServiceSession> fromTokenResponse(const QJsonObject& body,
                                                               const QDateTime& now);
    // The stored form, and back.
    QByteArray toStoredBytes() const;
    static std::optional<AuthServiceSession> fromStoredBytes(const QByteArray& bytes);

    // Seconds from `now` until the access token expires.
    double secondsLeft(const QDateTime& now) const;
};

// The expiry time ("exp", seconds) that an access token in JWT form claims; none when the
// token is not a JWT or the time fits no date. The signature is the service's business, not checked
// here.
std::optional<double> accessTokenExpiry(const QString& accessToken);
