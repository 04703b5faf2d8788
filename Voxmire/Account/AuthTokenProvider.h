#pragma once

#include "Support/AccessTokenProvider.h"

class AuthClient;

// The account client as the backend clients see it: its token, its session restore and the
// description of its last failed refresh.
class AuthTokenProvider final : public AccessTokenProvider {
public:
    explicit AuthTokenProvider(AuthClient& auth) : auth_(auth) {}

    std::optional<QString> currentAccessToken() const override;
    QCoro::Task<bool> restoreSession() override;
    std::optional<QString> refreshFailure() const override;

private:
    AuthClient& auth_;
};
