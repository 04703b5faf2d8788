#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "Platform/Keyring.h"
#include "Support/Result.h"

// Where the auth service client keeps what it persists (the signed-in session): one
// keyring item per key, under the application's service name and access group. Also
// reads and deletes the single item in which earlier versions kept the tokens, so that
// the account client can migrate it once. The stored bytes are opaque here.
class KeychainAuthStorage {
public:
    struct KeychainError {
        int status = 0;
        QString message;
        // "Keychain error <status>", then ": <message>" when the keyring gave one.
        QString localizedDescription() const;
    };

    struct LegacyTokens {
        QString accessToken;
        QString refreshToken;
    };

    static const QString service;
    static const QString accessGroup;
    static const QString sessionSchema;
    static const QString legacySchema;

    explicit KeychainAuthStorage(Keyring& keyring);

    // The storage of the process, over the desktop's Secret Service.
    static KeychainAuthStorage& shared();

    QCoro::Task<Result<void, KeychainError>> store(QString key, QByteArray value);
    // None when no item holds the key.
    QCoro::Task<Result<std::optional<QByteArray>, KeychainError>> retrieve(QString key);
    // Removing a key that has no item succeeds.
    QCoro::Task<Result<void, KeychainError>> remove(QString key);

    // The older item's tokens; none when it is missing, unreadable or not the expected JSON.
    QCoro::Task<std::optional<LegacyTokens>> readLegacyTokens();
    // Deletes the older item; a failure is ignored.
    QCoro::Task<> deleteLegacyTokens();

    // The attributes that find the session item of a key.
    static Keyring::Attributes baseQuery(const QString& key);
    static Keyring::Attributes legacyQuery();

private:
    Keyring& keyring_;
};
