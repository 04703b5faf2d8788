#include "AccountPresenter.h"

AccountPresenter AccountPresenter::present(bool signedIn, const std::optional<QString>& email) {
    AccountPresenter out;
    out.signedIn = signedIn;
    if (signedIn && email)
        out.emailLine = *email;
    out.buttonTitle = signedIn ? QStringLiteral("Sign out") : QStringLiteral("Sign in…");
    return out;
}
