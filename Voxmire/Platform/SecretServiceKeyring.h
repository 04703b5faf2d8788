#pragma once

#include "Platform/Keyring.h"
#include "Support/Async.h"

// The keyring through libsecret (the Secret Service on the session bus). libsecret's
// calls block, so each runs on this keyring's own worker thread, one after another.
class SecretServiceKeyring final : public Keyring {
public:
    QCoro::Task<Result<void, Error>> store(QString schema, Attributes attributes, QString label,
                                           QByteArray secret) override;
    QCoro::Task<Result<std::optional<QByteArray>, Error>> lookup(QString schema,
                                                                 Attributes attributes) override;
    QCoro::Task<Result<void, Error>> clear(QString schema, Attributes attributes) override;

private:
    SerialWorker worker_;
};
