#include "Windows/Welcome/WizardText.h"

#include <utility>

namespace {

using Key = SettingsTypes::HotkeyChoice;

QString howToHold(Key key) {
    switch (key) {
        case Key::fn:
            return QStringLiteral("Hold the Fn key and speak. On some keyboards it shows a globe.");
        case Key::rightAlt:
            return QStringLiteral("Hold the Right Alt key and speak.");
        case Key::ctrlAlt:
            return QStringLiteral("Hold Ctrl and Alt together and speak.");
    }
    return {};
}

QString keyLabel(Key key) {
    switch (key) {
        case Key::fn:
            return QStringLiteral("fn");
        case Key::rightAlt:
            return QStringLiteral("alt");
        case Key::ctrlAlt:
            return QStringLiteral("ctrl alt");
    }
    return {};
}

}  // namespace

QString displayName(PermissionKind kind) {
    return kind == PermissionKind::microphone ? QStringLiteral("Microphone")
                                              : QStringLiteral("Accessibility");
}

QString permissionStatusLine(PermissionKind kind, PermStatus status, bool optional) {
    if (status == PermStatus::granted)
        return displayName(kind) + QStringLiteral(" is on.");
    if (kind == PermissionKind::accessibility && optional)
        return QStringLiteral(
            "Optional. Turn on assistive technologies in the settings that open, or continue "
            "without it: dictation works either way.");
    if (kind == PermissionKind::accessibility)
        return QStringLiteral("Turn on assistive technologies in the settings that open.");
    if (status == PermStatus::unknown)
        return QStringLiteral(
            "Voxmire will look for the sound server's microphone. Choose Allow microphone.");
    return QStringLiteral(
        "Choose a microphone as the input device in the settings that open, then choose "
        "Restart Voxmire. Setup picks up where you left off.");
}

QString permissionPrimaryTitle(PermissionKind kind, PermStatus status) {
    if (kind == PermissionKind::microphone && status == PermStatus::unknown)
        return QStringLiteral("Allow microphone");
    return QStringLiteral("Open ") + displayName(kind) + QStringLiteral(" settings");
}

QString missingPermissionList(const QList<PermissionKind>& kinds) {
    QStringList names;
    for (PermissionKind kind : kinds)
        names << displayName(kind);
    return names.join(QStringLiteral(" and "));
}

QString welcomeSubtitle(int missingCount) {
    if (missingCount == 0)
        return QStringLiteral(
            "This computer already has the permissions Voxmire needs. One look at how it works "
            "and you'll be writing with your voice in any app.");
    if (missingCount == 1)
        return QStringLiteral(
            "Setup takes a moment. Voxmire needs one permission, and then you'll be writing "
            "with your voice in any app.");
    return QStringLiteral(
        "Setup takes about a minute. Voxmire needs two permissions, and we'll do them one at "
        "a time.");
}

PermissionPageText permissionPageText(PermissionKind kind, std::optional<PagePosition> position) {
    const QString eyebrow =
        position ? QStringLiteral("Permission %1 of %2").arg(position->number).arg(position->count)
                 : QStringLiteral("Optional");
    if (kind == PermissionKind::microphone)
        return {eyebrow, QStringLiteral("Let Voxmire hear you"),
                QStringLiteral("Voxmire records audio only while you hold the key, then "
                               "transcribes it. If a take fails, Voxmire can keep its audio on "
                               "this computer for up to %1 days so you can retry it.")
                    .arg(7),
                QStringLiteral("Sound"), QStringLiteral("Skip for now")};
    if (!position)
        return {eyebrow, QStringLiteral("Let Voxmire write directly"),
                QStringLiteral("Voxmire already types into other apps with synthetic key "
                               "presses, so dictation works without this. With the desktop's "
                               "accessibility bus on, it writes straight into the field, and "
                               "checks more fields for passwords before it types."),
                QStringLiteral("Accessibility"), QStringLiteral("Continue without it")};
    return {eyebrow, QStringLiteral("Let Voxmire type for you"),
            QStringLiteral("Voxmire types into other apps through the desktop's accessibility "
                           "bus, and reads the keyboard to notice when you hold the key."),
            QStringLiteral("Accessibility"), QStringLiteral("Skip for now")};
}

namespace {

QString altGrKeyNote(Key key, bool rightAltShiftsLevelThree, bool keyBoundBySway) {
    if (!rightAltShiftsLevelThree)
        return {};
    if (key == Key::ctrlAlt)
        return QStringLiteral(
            "On your keyboard layout Right Alt is AltGr, for characters such as @ and €, so "
            "the dictation key is Ctrl+Alt. You can choose another key in Settings.");
    if (key != Key::rightAlt)
        return {};
    if (keyBoundBySway)
        return QStringLiteral(
            "On your keyboard layout Right Alt is AltGr, for characters such as @ and €, and "
            "on sway Voxmire leaves it to them: Right Alt starts no take. Choose Ctrl+Alt in "
            "Settings to dictate.");
    return QStringLiteral(
        "On your keyboard layout Right Alt is also AltGr: a character such as @ typed while "
        "you hold it ends the take, with nothing sent, typed or kept. Ctrl+Alt can be chosen "
        "in Settings.");
}

}  // namespace

void noteAltGr(ReadyPage& page, Key key, bool rightAltShiftsLevelThree, bool keyBoundBySway) {
    const QString note = altGrKeyNote(key, rightAltShiftsLevelThree, keyBoundBySway);
    if (!page.setUp || note.isEmpty())
        return;
    page.footer.prepend(note);
    const qsizetype holdRow = page.rows.indexOf(howToHold(key));
    if (key == Key::rightAlt && keyBoundBySway && holdRow >= 0)
        page.rows[holdRow] = QStringLiteral(
            "Choose Ctrl+Alt in Settings, then hold Ctrl and Alt together and speak.");
}

namespace {

const QString kOnThisComputer = QStringLiteral(
    "Voxmire turns your voice into text on this computer, with a speech model it downloads "
    "once.");

QString notUntil(const QList<PermissionKind>& missing) {
    return missingPermissionList(missing) + QLatin1Char(' ') +
           (missing.size() == 1 ? QStringLiteral("is") : QStringLiteral("are")) +
           QStringLiteral(" turned on.");
}

// The key cap and the three how-to rows under a title and its subtitle.
void howTo(ReadyPage& page, Key key, QString title, QString text) {
    page.setUp = true;
    page.title = std::move(title);
    page.text = std::move(text);
    page.rows = {QStringLiteral("Click into any text field: Mail, Notes, your code editor."),
                 howToHold(key), QStringLiteral("Let go. Your words land at the cursor.")};
    page.keyLabel = keyLabel(key);
    page.footer = {QStringLiteral("Voxmire lives in your system tray.")};
}

void setUpForm(ReadyPage& page, bool signedIn, Key key, bool cloudService) {
    howTo(page, key, QStringLiteral("You're set up."),
          cloudService ? QStringLiteral("Here is all there is to it.")
                       : QStringLiteral("The speech model is already on this computer. Here is "
                                        "all there is to it."));
    const bool done = signedIn || !cloudService;
    if (done)
        page.footer << QStringLiteral("Click its icon anytime to change settings.");
    page.primaryTitle = done ? QStringLiteral("Done") : QStringLiteral("Sign in");
    page.primary = done ? ReadyPage::Action::done : ReadyPage::Action::signIn;
}

// The model comes first, whatever else is missing: it downloads while the rest is sorted out.
void downloadForm(ReadyPage& page, const QList<PermissionKind>& missing, Key key) {
    if (missing.isEmpty()) {
        howTo(page, key, QStringLiteral("One download left."),
              kOnThisComputer + QStringLiteral(" Download it now, or later from the Voxmire "
                                               "icon in your system tray."));
        page.footer << QStringLiteral("Click its icon anytime to change settings.");
    } else {
        page.title = QStringLiteral("Two things left.");
        page.text =
            kOnThisComputer + QStringLiteral(" And Voxmire can't dictate until ") +
            notUntil(missing) +
            QStringLiteral(" You can do both later from the Voxmire icon in your system tray.");
        page.fix = missing.constFirst();
        page.secondaryTitle = QStringLiteral("Turn on ") + displayName(*page.fix);
        page.secondary = ReadyPage::Action::fix;
    }
    page.primaryTitle = QStringLiteral("Download the model");
    page.primary = ReadyPage::Action::downloadModel;
    page.skipTitle = QStringLiteral("Not now");
}

}  // namespace

ReadyPage readyPage(const QList<PermissionKind>& missing, bool signedIn, Key key, bool cloudService,
                    bool modelInstalled) {
    ReadyPage page;
    if (!cloudService && !modelInstalled) {
        downloadForm(page, missing, key);
        return page;
    }
    if (missing.isEmpty()) {
        setUpForm(page, signedIn, key, cloudService);
        return page;
    }
    const PermissionKind first = missing.constFirst();
    page.title = QStringLiteral("One thing left.");
    page.text =
        QStringLiteral("Voxmire can't dictate until ") + notUntil(missing) +
        QStringLiteral(" You can also do this later from the Voxmire icon in your system tray.");
    if (!cloudService)
        page.text += QStringLiteral(" The speech model is already on this computer.");
    page.primaryTitle = QStringLiteral("Turn on ") + displayName(first);
    page.primary = ReadyPage::Action::fix;
    page.fix = first;
    page.secondaryTitle = QStringLiteral("Finish without it");
    page.secondary = ReadyPage::Action::done;
    return page;
}
