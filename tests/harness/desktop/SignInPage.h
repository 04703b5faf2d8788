#pragma once

#include <QString>
#include <QUrl>
#include <optional>

#include "harness/servers/FakeHttpServer.h"

// A web page on 127.0.0.1 with a password input and a textarea, the kind of sign-in form
// users dictate beside. The page reports what its fields hold after every change, and how
// often each lost the focus, to the server that serves it, so that a test knows what reached
// a field it cannot read (a password field) and whether the focus ever left it.
class SignInPage {
public:
    enum class Field { password, notes };
    struct State {
        // The element that had the focus at the report.
        QString focused;
        QString password;
        QString notes;
        // How often each field lost the focus, and how often it got it.
        int passwordBlurs = 0;
        int notesBlurs = 0;
        int passwordFocuses = 0;
        int notesFocuses = 0;

        int blurs(Field field) const {
            return field == Field::password ? passwordBlurs : notesBlurs;
        }
        int focuses(Field field) const {
            return field == Field::password ? passwordFocuses : notesFocuses;
        }
    };

    SignInPage();

    // The page, with `field` focused once it loads.
    QUrl url(Field field) const;
    // The latest report, once the page has made one.
    std::optional<State> state() const;
    // Waits until the page reports that `field` has the focus, and has got it `times` times.
    bool waitUntilFocused(Field field, int times = 1);

private:
    FakeHttpServer server_;
};
