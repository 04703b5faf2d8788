#include "Platform/Loader/KeySources.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QRegularExpression>

#include "Platform/Keys/DesktopShortcutKeySource.h"
#include "Platform/Keys/EvdevKeySource.h"
#include "Platform/Keys/LevelThreeShift.h"
#include "Platform/Keys/NullKeySource.h"
#include "Platform/Keys/PortalKeySource.h"
#include "Platform/Keys/SwayKeySource.h"
#include "Platform/Keys/SwayQuery.h"
#include "Platform/Keys/SwayUnbinding.h"
#include "Platform/Keys/X11KeySource.h"
#include "Platform/Loader/SessionProbe.h"
#include "Platform/Log.h"

namespace {

// A hold whose release never came ends with the take's own time limit.
constexpr std::chrono::minutes holdLimit{10};
// Sway drops a binding's release whenever another key was pressed during the hold (an AltGr
// character, a shortcut): such a hold ends sooner.
constexpr std::chrono::seconds swayHoldLimit{60};
// The compositor answers at once; a hung one does not keep the process from ending.
constexpr std::chrono::seconds uninstallLimit{1};

// The session's choice, unless the desktop turned the portal's shortcut down: then what
// the session would offer without the portal.
PlatformChoice keySourceChoice() {
    const PlatformChoice& chosen = SessionProbe::choice();
    if (chosen.keySource != PlatformChoice::KeySource::globalShortcutsPortal ||
        !PortalKeySource::wasTurnedDown())
        return chosen;
    SessionSnapshot withoutPortal = SessionProbe::snapshot();
    withoutPortal.globalShortcutsPortal = false;
    return PlatformLoader::choose(withoutPortal);
}

std::unique_ptr<KeySource> makeBackend(const PlatformChoice& choice, KeySource::Chord chord) {
    switch (choice.keySource) {
        case PlatformChoice::KeySource::x11XInput2:
            return std::make_unique<X11KeySource>();
        case PlatformChoice::KeySource::globalShortcutsPortal:
            return std::make_unique<PortalKeySource>(QDBusConnection::sessionBus(), holdLimit);
        case PlatformChoice::KeySource::swayIpc:
            return std::make_unique<SwayKeySource>(
                qEnvironmentVariable("SWAYSOCK"), chord, swayHoldLimit, nullptr,
                SwayKeySource::defaultPlanLimit, QCoreApplication::applicationFilePath());
        case PlatformChoice::KeySource::evdev:
            return std::make_unique<EvdevKeySource>();
        case PlatformChoice::KeySource::desktopShortcut:
            return std::make_unique<DesktopShortcutKeySource>(QDBusConnection::sessionBus(),
                                                              holdLimit);
        case PlatformChoice::KeySource::none:
            break;
    }
    return std::make_unique<NullKeySource>(choice.keySourceWhy);
}

}  // namespace

std::unique_ptr<KeySource> KeySources::make(KeySource::Chord chord) {
    if (chord == KeySource::Chord::fn) {
        PlatformChoice fn;
        fn.keySource = PlatformLoader::fnKeySource(SessionProbe::snapshot());
        return makeBackend(fn, chord);
    }
    const PlatformChoice choice = keySourceChoice();
    if (choice.keySource != SessionProbe::choice().keySource)
        qCInfo(lcHotkey).noquote()
            << QStringLiteral("the portal's shortcut was turned down: key source %1 (%2)")
                   .arg(PlatformChoice::name(choice.keySource), choice.keySourceWhy);
    return makeBackend(choice, chord);
}

bool KeySources::keyAccess() {
    switch (keySourceChoice().keySource) {
        case PlatformChoice::KeySource::x11XInput2:
            return X11KeySource::isAvailable();
        case PlatformChoice::KeySource::evdev:
            // Read afresh: access may have been granted since the start.
            return !EvdevKeySource::readableKeyboards().empty();
        case PlatformChoice::KeySource::globalShortcutsPortal:
        case PlatformChoice::KeySource::swayIpc:
        case PlatformChoice::KeySource::desktopShortcut:
            return true;
        case PlatformChoice::KeySource::none:
            break;
    }
    return false;
}

bool KeySources::fnVisible() {
    for (const auto& keyboard : EvdevKeySource::readableKeyboards()) {
        if (keyboard.hasFn)
            return true;
    }
    return false;
}

bool KeySources::rightAltShiftsLevelThree() {
    switch (keySourceChoice().keySource) {
        case PlatformChoice::KeySource::x11XInput2:
            return LevelThreeShift::onX11();
        case PlatformChoice::KeySource::swayIpc:
            return LevelThreeShift::inAnyLayoutNamed(
                SwayQuery::keyboardLayouts(qEnvironmentVariable("SWAYSOCK")));
        default:
            return false;
    }
}

bool KeySources::keyBoundBySway() {
    return keySourceChoice().keySource == PlatformChoice::KeySource::swayIpc;
}

int KeySources::removeBindingsOfGoneInstance(const QStringList& arguments) {
    // The marker names the record to drop, in our own folder.
    static const QRegularExpression marker(QStringLiteral("^voxmire-key-[0-9]+$"));
    if (arguments.size() < 3 || !marker.match(arguments[1]).hasMatch())
        return 2;
    const QStringList ours = SwayKeySource::ourCombinations();
    QStringList combinations;
    for (const QString& combination : arguments.mid(2)) {
        if (ours.contains(combination))
            combinations << combination;
    }
    // A hung sway does not keep this process.
    constexpr std::chrono::seconds limit{5};
    return SwayUnbinding::removeNow({arguments[0], combinations, arguments[1]}, limit) ? 0 : 1;
}

void KeySources::finishUninstalling() {
    SwayUnbinding::finishAll(uninstallLimit);
}
