#include "SecureInputAlert.h"

#include "Orchestrator/ShellPresenter.h"
#include "Platform/Log.h"
#include "Platform/UserDefaults.h"

namespace {

const QString kTerminal = QStringLiteral("com.apple.Terminal");
const QString kITerm = QStringLiteral("com.googlecode.iterm2");
const QString kXcode = QStringLiteral("com.apple.dt.Xcode");

QString secureInputText(const QString& bundle) {
    if (bundle == kTerminal)
        return QStringLiteral(
            "Terminal → Secure Keyboard Entry is ON · turn it off to dictate here");
    if (bundle == kITerm)
        return QStringLiteral("iTerm2 → Secure Keyboard Entry is ON · turn it off to dictate here");
    if (bundle == kXcode)
        return QStringLiteral("Xcode has Secure Input on right now · try again in a moment");
    if (bundle.isEmpty())
        return QStringLiteral("secure input active · usually a password field");
    return QStringLiteral("secure input active in ") + bundle +
           QStringLiteral(" · likely a password field");
}

}  // namespace

QString secureInputStatusText(const TextInjector::InjectError& error) {
    using Kind = TextInjector::InjectError::Kind;
    switch (error.kind) {
        case Kind::secureInput:
            return secureInputText(error.bundle);
        case Kind::refusedForBundle:
            return QStringLiteral("refused (") + error.bundle + QLatin1Char(')');
        case Kind::noPermission:
            return QStringLiteral("Accessibility not granted");
        case Kind::empty:
            return QStringLiteral("empty");
        case Kind::passwordField:
            return QStringLiteral("refused (password field)");
        case Kind::fieldUnreadable:
            return QStringLiteral("refused (the field could not be checked for a password)");
        case Kind::focusMoved:
            return QStringLiteral("refused (focus moved)");
    }
    return {};
}

SecureInputAlert::SecureInputAlert(ShellPresenter& shell, UserDefaults& defaults)
    : shell_(shell), defaults_(defaults) {}

std::optional<QString> SecureInputAlert::terminalName(const QString& bundle) {
    if (bundle == kTerminal)
        return QStringLiteral("Terminal");
    if (bundle == kITerm)
        return QStringLiteral("iTerm2");
    return std::nullopt;
}

void SecureInputAlert::showIfNeeded(const QString& frontmostBundle) {
    const auto name = terminalName(frontmostBundle);
    if (!name || shownThisLaunch_ || defaults_.boolValue(suppressKey()))
        return;
    // Set before showing: whatever the answer, the alert comes at most once per launch.
    shownThisLaunch_ = true;
    const QString text =
        *name +
        QStringLiteral(
            " has Secure Keyboard Entry turned on, which prevents any app — including "
            "Voxmire — from typing into it. Your audio was captured and transcribed; "
            "it just couldn't be delivered to the cursor.\n\nTo fix it: open the ") +
        *name +
        QStringLiteral(
            " menu in the menu bar (next to the  Apple menu) and click Secure Keyboard "
            "Entry to remove the checkmark. Then hold fn and try again.");
    UserDefaults* defaults = &defaults_;
    shell_.showSecureInputAlert(*name + QStringLiteral(" is blocking dictation"), text, [defaults] {
        defaults->set(suppressKey(), true);
        qCInfo(lcApp).noquote() << "[sei-alert] user opted out of future SEI alerts";
    });
}
