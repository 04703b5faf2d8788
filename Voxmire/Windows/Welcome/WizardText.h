#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "Devices/PermissionManager.h"
#include "Settings/SettingsTypes.h"

// The welcome wizard's pages, in their order.
enum class WizardStep { welcome = 0, microphone = 1, accessibility = 2, ready = 3 };

// The two permissions the wizard asks for.
enum class PermissionKind { microphone, accessibility };

using PermStatus = PermissionManager::PermStatus;

// "Microphone" or "Accessibility".
QString displayName(PermissionKind kind);
// Where a permission stands, and what to do about it on this desktop; an optional one (see
// `permissionPageText`) says that dictation works without it.
QString permissionStatusLine(PermissionKind kind, PermStatus status, bool optional = false);
// The permission page's main button.
QString permissionPrimaryTitle(PermissionKind kind, PermStatus status);
// The display names joined by " and "; empty for none.
QString missingPermissionList(const QList<PermissionKind>& kinds);
// The welcome page's subtitle for the number of permissions dictation still needs.
QString welcomeSubtitle(int missingCount);

// Where a required permission's page stands among the required pages the wizard shows.
struct PagePosition {
    int number = 1;
    int count = 1;
};

// What a permission page says, by kind. A required page is numbered among the required
// pages shown ("Permission 1 of 2"). Without a position the page is optional: the
// accessibility bus where synthetic keys type without it, which it says, with what the bus
// adds.
struct PermissionPageText {
    QString eyebrow;
    QString title;
    QString explanation;
    QString paneName;
    // The link that moves on without the permission.
    QString skipTitle;
};
PermissionPageText permissionPageText(PermissionKind kind, std::optional<PagePosition> position);

// The closing page: how dictation works when nothing is missing, else what is missing; in a
// build that reads speech only on this computer, the model's download until it is installed.
struct ReadyPage {
    // What a button leads to.
    enum class Action { done, signIn, downloadModel, fix };

    bool setUp = false;
    QString title;
    // The set-up form's subtitle or the missing form's explanation.
    QString text;
    // The set-up form's numbered how-to rows.
    QStringList rows;
    // The label drawn on the key cap.
    QString keyLabel;
    QStringList footer;
    QString primaryTitle;
    Action primary = Action::done;
    // The permission a "Turn on …" button goes back to.
    std::optional<PermissionKind> fix;
    // A second button, when there is one: "Finish without it", or the missing permission's
    // "Turn on …" under the model's download.
    QString secondaryTitle;
    Action secondary = Action::done;
    // A link that finishes without the download ("Not now"); empty for none.
    QString skipTitle;
};

// What a set-up ready page says of the key where the keyboard layout makes Right Alt AltGr,
// above its footer: why the key is Ctrl+Alt, or what becomes of a chosen Right Alt: where the
// session's keys are read whole (X11), an AltGr character typed during the hold drops the
// take; where the key is a sway binding (`keyBoundBySway`), sway leaves Right Alt to AltGr,
// no take starts, and the how-to row that says to hold it says to choose Ctrl+Alt instead.
// Nothing elsewhere.
void noteAltGr(ReadyPage& page, SettingsTypes::HotkeyChoice key, bool rightAltShiftsLevelThree,
               bool keyBoundBySway);

// The closing page for the permissions dictation still needs (microphone first), the session
// and the dictation key in effect. Without a cloud service there is no sign-in, and until the
// model is installed the page offers its download whatever is missing; once it is installed
// the page says so.
ReadyPage readyPage(const QList<PermissionKind>& missing, bool signedIn,
                    SettingsTypes::HotkeyChoice key, bool cloudService = true,
                    bool modelInstalled = false);
