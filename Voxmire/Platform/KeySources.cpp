#include "KeySources.h"

#include <QDBusConnection>

#include "DesktopShortcutKeySource.h"
#include "EvdevKeySource.h"
#include "NullKeySource.h"
#include "PortalKeySource.h"
#include "SessionProbe.h"
#include "SwayKeySource.h"
#include "SwayUnbinding.h"
#include "X11KeySource.h"

namespace {

// A hold whose release never came ends with the take's own time limit.
constexpr std::chrono::minutes holdLimit{10};
// The compositor answers at once; a hung one does not keep the process from ending.
constexpr std::chrono::seconds uninstallLimit{1};

std::unique_ptr<KeySource> makeBackend(PlatformChoice::KeySource backend) {
    switch (backend) {
        case PlatformChoice::KeySource::x11XInput2:
            return std::make_unique<X11KeySource>();
        case PlatformChoice::KeySource::globalShortcutsPortal:
            return std::make_unique<PortalKeySource>(QDBusConnection::sessionBus(), holdLimit);
        case PlatformChoice::KeySource::swayIpc:
            return std::make_unique<SwayKeySource>(qEnvironmentVariable("SWAYSOCK"), holdLimit);
        case PlatformChoice::KeySource::evdev:
            return std::make_unique<EvdevKeySource>();
        case PlatformChoice::KeySource::desktopShortcut:
            return std::make_unique<DesktopShortcutKeySource>(QDBusConnection::sessionBus(),
                                                              holdLimit);
        case PlatformChoice::KeySource::none:
            break;
    }
    return std::make_unique<NullKeySource>(SessionProbe::choice().keySourceWhy);
}

}  // namespace

std::unique_ptr<KeySource> KeySources::make(bool needFn) {
    if (needFn)
        return makeBackend(PlatformLoader::fnKeySource(SessionProbe::snapshot()));
    return makeBackend(SessionProbe::choice().keySource);
}

bool KeySources::keyAccess() {
    switch (SessionProbe::choice().keySource) {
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

void KeySources::finishUninstalling() {
    SwayUnbinding::finishAll(uninstallLimit);
}
