#pragma once

#include <QString>

#include "Support/UrlError.h"

// Why an operation of the auth service client failed.
struct AuthServiceError {
    enum class Kind {
        network,          // no answer from the service: `url` says why
        api,              // the service answered with an error: `httpStatus`, `code`, `message`
        missingSession,   // the operation needs a session and there is none
        cancelled,        // the user or a timeout ended a web sign-in
        invalidResponse,  // the answer could not be read
        storage,          // the session could not be kept in the keyring (it stays in memory)
        configuration,    // the service address is missing or not allowed
        browser,          // the web browser could not be opened
    };

    Kind kind = Kind::api;
    UrlError url;
    int httpStatus = 0;
    QString code;
    QString message;

    static AuthServiceError network(UrlError url) {
        return {Kind::network, std::move(url), 0, {}, {}};
    }
    static AuthServiceError ofKind(Kind kind, QString message) {
        return {kind, {}, 0, {}, std::move(message)};
    }

    // A sentence describing the failure; never a token or a key.
    QString description() const;
};
