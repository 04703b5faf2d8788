#pragma once

#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

// What a backend client needs of the account client: the user's access token, and the one
// session restore it may attempt when there is none. Used on the main thread.
class AccessTokenProvider {
public:
    virtual ~AccessTokenProvider() = default;

    // The session's access token while it stays valid for at least 60 more seconds; none
    // otherwise (also when signed out). Never refreshes.
    virtual std::optional<QString> currentAccessToken() const = 0;
    // Restores (and where due refreshes) the session; true when that worked.
    virtual QCoro::Task<bool> restoreSession() = 0;
    // The description of the transport error of the last refresh that did not reach the
    // server, if any.
    virtual std::optional<QString> refreshFailure() const = 0;
};
