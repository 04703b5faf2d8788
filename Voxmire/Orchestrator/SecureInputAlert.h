#pragma once

#include <QString>
#include <optional>

#include "Devices/TextInjector.h"

class ShellPresenter;
class UserDefaults;

// The one-line status text of an injector's refusal, as it follows "Inject: ".
QString secureInputStatusText(const TextInjector::InjectError& error);

// The alert that names a terminal whose secure keyboard entry kept a dictation from being
// typed, and how to turn it off: at most once per launch, never after the user asked not to
// see it again. Main thread only.
class SecureInputAlert {
public:
    static QString suppressKey() { return QStringLiteral("voxmire.suppressSecureInputAlert"); }

    SecureInputAlert(ShellPresenter& shell, UserDefaults& defaults);

    // Shows the alert for the application that holds secure input when one is due; returns
    // at once either way.
    void showIfNeeded(const QString& frontmostBundle);

    // The terminal's name, for the terminals whose secure keyboard entry the alert explains.
    static std::optional<QString> terminalName(const QString& bundle);

private:
    ShellPresenter& shell_;
    UserDefaults& defaults_;
    bool shownThisLaunch_ = false;
};
