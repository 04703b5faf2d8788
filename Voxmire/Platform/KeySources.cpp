#include "KeySources.h"

#include <QtGlobal>

#include "EvdevKeySource.h"
#include "X11KeySource.h"

namespace {

bool x11Usable() {
    return !KeySources::isWaylandSession() && X11KeySource::isAvailable();
}

}  // namespace

bool KeySources::isWaylandSession() {
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

std::unique_ptr<KeySource> KeySources::make(bool needFn) {
    if (!needFn && x11Usable())
        return std::make_unique<X11KeySource>();
    return std::make_unique<EvdevKeySource>();
}

bool KeySources::keyAccess() {
    return x11Usable() || !EvdevKeySource::readableKeyboards().empty();
}

bool KeySources::fnVisible() {
    for (const auto& keyboard : EvdevKeySource::readableKeyboards()) {
        if (keyboard.hasFn)
            return true;
    }
    return false;
}
