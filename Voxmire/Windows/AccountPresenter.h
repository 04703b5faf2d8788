#pragma once

#include <QString>
#include <optional>

// What the Account section shows for the account client's session.
struct AccountPresenter {
    bool signedIn = false;
    QString emailLine;  // empty: the "Signed in as" line is not shown
    QString buttonTitle;

    static AccountPresenter present(bool signedIn, const std::optional<QString>& email);
};
