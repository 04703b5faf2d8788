#include "Orchestrator/SecureInputAlert.h"

#include "Orchestrator/ShellPresenter.h"
#include "Platform/Log.h"
#include "Platform/UserDefaults.h"

namespace {

// The X11 terminals whose "Secure Keyboard" grabs the keyboard, by the ids the workspace
// gives them: desktop entry, X class or instance, in any case.
bool isXTerm(const QString& bundle) {
    static const QStringList ids{QStringLiteral("xterm"), QStringLiteral("uxterm"),
                                 QStringLiteral("debian-xterm"), QStringLiteral("debian-uxterm")};
    return ids.contains(bundle.toLower());
}

QString secureInputText(const QString& bundle) {
    if (isXTerm(bundle))
        return QStringLiteral("xterm → Secure Keyboard is ON · turn it off to dictate here");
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
        case Kind::ownWindow:
            return QStringLiteral("refused (a Voxmire window had the focus)");
    }
    return {};
}

SecureInputAlert::SecureInputAlert(ShellPresenter& shell, UserDefaults& defaults)
    : shell_(shell), defaults_(defaults) {}

std::optional<QString> SecureInputAlert::terminalName(const QString& bundle) {
    if (isXTerm(bundle))
        return QStringLiteral("xterm");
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
            " has Secure Keyboard turned on, which prevents any app — including "
            "Voxmire — from typing into it. Your audio was captured and transcribed; "
            "it just couldn't be delivered to the cursor.\n\n"
            "To fix it: hold Ctrl and click in the xterm window to open its Main Options menu, "
            "and click Secure Keyboard to remove the checkmark. Then hold the dictation key and "
            "try again.");
    UserDefaults* defaults = &defaults_;
    shell_.showSecureInputAlert(*name + QStringLiteral(" is blocking dictation"), text, [defaults] {
        defaults->set(suppressKey(), true);
        qCInfo(lcApp).noquote() << "[sei-alert] user opted out of future SEI alerts";
    });
}
