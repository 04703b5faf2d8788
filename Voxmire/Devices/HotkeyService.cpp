#include "Devices/HotkeyService.h"

#include "Platform/Loader/KeySources.h"
#include "Platform/Log.h"

namespace {

const char* edgeLine(HotkeyShadow::Edge edge) {
    switch (edge) {
        case HotkeyShadow::Edge::press:
            return "[hotkey] keydown fired";
        case HotkeyShadow::Edge::release:
            return "[hotkey] keyup fired";
        case HotkeyShadow::Edge::typed:
            return "[hotkey] AltGr typed a character — the hold is not dictation";
        case HotkeyShadow::Edge::none:
            break;
    }
    return "";
}

}  // namespace

QString HotkeyService::keyName(Choice choice) {
    switch (choice) {
        case Choice::fn:
            return QStringLiteral("Fn");
        case Choice::rightAlt:
            return QStringLiteral("Right Alt");
        case Choice::ctrlAlt:
            return QStringLiteral("Ctrl+Alt");
    }
    return {};
}

KeySource::Chord HotkeyService::chordOf(Choice choice) {
    switch (choice) {
        case Choice::fn:
            return KeySource::Chord::fn;
        case Choice::rightAlt:
            return KeySource::Chord::rightAlt;
        case Choice::ctrlAlt:
            return KeySource::Chord::ctrlAlt;
    }
    return KeySource::Chord::fn;
}

HotkeyService::Dependencies HotkeyService::Dependencies::system() {
    return {
        KeySources::make,
        KeySources::keyAccess,
        KeySources::fnVisible,
        [] { return SettingsStore::shared().hotkeyStored(); },
        KeySources::rightAltShiftsLevelThree,
    };
}

HotkeyService::HotkeyService(Clock& clock, Dependencies dependencies, QObject* parent)
    : QObject(parent), clock_(clock), d_(std::move(dependencies)) {}

HotkeyService::~HotkeyService() {
    removeTap();
}

HotkeyService::Choice HotkeyService::effectiveHotkey(Choice setting, bool settingStored,
                                                     bool fnVisible,
                                                     bool rightAltShiftsLevelThree) {
    if (setting == Choice::fn && !settingStored && !fnVisible)
        return rightAltShiftsLevelThree ? Choice::ctrlAlt : Choice::rightAlt;
    return setting;
}

bool HotkeyService::start() {
    if (!d_.keyAccess()) {
        qCInfo(lcHotkey).noquote() << "Accessibility not granted — caller should request";
        whyNotInstalled_ = QStringLiteral("Accessibility not yet granted");
        return false;
    }
    // Installed anew, a running source would lose a key held now and the events it has not
    // read yet: a press made just as the permissions were looked at again never fired.
    if (source_ && source_->isEnabled())
        return true;
    const Install result = installTap(false);
    if (result == Install::sourceFailed)
        startWatchdog();
    // The layout may have changed since the key was set, while no source listened.
    if (result == Install::installed)
        noticeLayoutChange();
    return result == Install::installed;
}

void HotkeyService::stop() {
    removeTap();
    keyUnseen_ = false;
    {
        std::lock_guard guard(stateLock_);
        shadow_.clear();
    }
    qCInfo(lcHotkey).noquote() << "hotkey service stopped";
}

HotkeyService::Choice HotkeyService::keyInEffect(Choice setting, const Dependencies& dependencies) {
    return keyInEffect(setting, dependencies, dependencies.rightAltShiftsLevelThree);
}

HotkeyService::Choice HotkeyService::keyInEffect(
    Choice setting, const Dependencies& dependencies,
    const std::function<bool()>& rightAltShiftsLevelThree) {
    // Only the unstored default needs the keyboards scanned for an Fn key.
    const bool stored = setting != Choice::fn || dependencies.hotkeyStored();
    if (stored || dependencies.fnVisible())
        return setting;
    return effectiveHotkey(setting, false, false, rightAltShiftsLevelThree());
}

QString HotkeyService::altGrFallbackNote() {
    return QStringLiteral("Right Alt is AltGr, so the dictation key is Ctrl+Alt");
}

void HotkeyService::setHotkey(Choice choice) {
    setting_ = choice;
    rightAltShiftsLevelThree_ = d_.rightAltShiftsLevelThree();
    qCInfo(lcApp).noquote() << "hotkey changed → " + rawValue(choice);
    applySetting(false);
}

void HotkeyService::applySetting(bool layoutChanged) {
    const Choice effective =
        keyInEffect(setting_, d_, [this] { return rightAltShiftsLevelThree_; });
    {
        std::lock_guard guard(stateLock_);
        // A layout change keeps a hold of the key it leaves in effect.
        if (!layoutChanged || shadow_.currentHotkey() != effective)
            shadow_.setHotkey(effective);
        shadow_.setRightAltShiftsLevelThree(rightAltShiftsLevelThree_);
    }
    // Fn and the other keys may need different key sources, and a source that claims the
    // chosen key alone claims the new one, as the layout lets it.
    const bool reclaim = source_ && source_->claimsChosenKeyOnly() &&
                         (layoutChanged || chordOf(effective) != sourceChord_);
    if (keyUnseen_ || reclaim ||
        (source_ && !source_->canSee(HotkeyShadow::keyToObserve(effective))))
        installTap(false);
}

// A layout change comes as several notifications, from inside the source's own delivery,
// which a new source would end: looked at once, later.
void HotkeyService::noticeLayoutChange() {
    if (std::exchange(layoutCheckPending_, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            layoutCheckPending_ = false;
            followLayout();
        },
        Qt::QueuedConnection);
}

void HotkeyService::followLayout() {
    const bool shifts = d_.rightAltShiftsLevelThree();
    if (shifts == rightAltShiftsLevelThree_)
        return;
    rightAltShiftsLevelThree_ = shifts;
    const auto [before, held] = heldHotkey();
    qCInfo(lcHotkey).noquote() << (shifts ? "keyboard layout changed: Right Alt is AltGr"
                                          : "keyboard layout changed: Right Alt is Alt");
    applySetting(true);
    const auto [after, stillHeld] = heldHotkey();
    // A hold the change ended (a layout toggled with the key held) ends its take as a
    // release does, rather than leaving it recording.
    if (held && !stillHeld) {
        qCInfo(lcHotkey).noquote() << "[hotkey] the layout change ended the hold, firing release";
        fire(HotkeyShadow::Edge::release);
    }
    if (after == before)
        return;
    qCInfo(lcHotkey).noquote() << "dictation key in effect → " + keyName(after);
    emit keyInEffectChangedByLayout(after);
}

std::pair<HotkeyService::Choice, bool> HotkeyService::heldHotkey() const {
    std::lock_guard guard(stateLock_);
    return {shadow_.currentHotkey(), shadow_.hotkeyWasActive()};
}

HotkeyService::Choice HotkeyService::currentHotkey() const {
    std::lock_guard guard(stateLock_);
    return shadow_.currentHotkey();
}

bool HotkeyService::isObservable(Choice choice) const {
    return choice == Choice::fn ? d_.fnVisible() : d_.keyAccess();
}

HotkeyService::Install HotkeyService::installTap(bool keepShadow) {
    if (keepShadow) {
        removeTap();
        qCInfo(lcHotkey).noquote() << "hotkey service stopped";
    } else {
        stop();
    }
    const Choice choice = currentHotkey();
    auto source = d_.makeSource(chordOf(choice));
    if (!source->install())
        return sourceFailed(*source);
    if (!source->canSee(HotkeyShadow::keyToObserve(choice)))
        return keyUnseen(*source, choice);
    connect(source.get(), &KeySource::keyChanged, this, &HotkeyService::handleKey);
    connect(source.get(), &KeySource::keyboardLayoutChanged, this,
            &HotkeyService::noticeLayoutChange);
    // Delivery stopped on its own: select again at once, quietly; the watchdog covers
    // what this cannot repair.
    connect(source.get(), &KeySource::disabled, this, [this] { source_->reenable(); });
    // Out of the source's own delivery, which removing it would end.
    connect(source.get(), &KeySource::installFailed, this, &HotkeyService::installFailedLater,
            Qt::QueuedConnection);
    whyNotInstalled_.clear();
    source_ = std::move(source);
    sourceChord_ = chordOf(choice);
    startWatchdog();
    qCInfo(lcHotkey).noquote() << "hotkey tap installed and enabled";
    return Install::installed;
}

HotkeyService::Install HotkeyService::sourceFailed(const KeySource& source) {
    whyNotInstalled_ = QStringLiteral("%1 key source could not start: %2")
                           .arg(source.name(), source.failureReason());
    qCWarning(lcHotkey).noquote() << whyNotInstalled_;
    return Install::sourceFailed;
}

HotkeyService::Install HotkeyService::keyUnseen(const KeySource& source, Choice choice) {
    const QString why = source.failureReason();
    whyNotInstalled_ =
        QStringLiteral("the %1 key cannot be seen through %2 — choose another dictation key")
            .arg(keyName(choice), source.name()) +
        (why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why));
    qCWarning(lcHotkey).noquote() << whyNotInstalled_;
    // Another key chosen later is installed at once.
    keyUnseen_ = true;
    return Install::keyUnseen;
}

void HotkeyService::installFailedLater() {
    if (!source_ || source_->isEnabled())
        return;
    const Choice choice = currentHotkey();
    const Install result = source_->canSee(HotkeyShadow::keyToObserve(choice))
                               ? sourceFailed(*source_)
                               : keyUnseen(*source_, choice);
    removeTap();
    // A source that failed although it could see the key is tried again.
    if (result == Install::sourceFailed)
        startWatchdog();
}

void HotkeyService::removeTap() {
    watchdog_.reset();
    if (source_) {
        source_->disconnect(this);
        source_->uninstall();
        source_.reset();
    }
}

void HotkeyService::startWatchdog() {
    watchdog_ = std::make_unique<QObject>();
    scheduleWatchdogTick();
}

void HotkeyService::scheduleWatchdogTick() {
    clock_.schedule(watchdogInterval, watchdog_.get(), [this] {
        scheduleWatchdogTick();
        watchdogTick();
    });
}

void HotkeyService::watchdogTick() {
    if (source_ && source_->isEnabled())
        return;
    if (source_) {
        qCInfo(lcHotkey).noquote() << "watchdog: tap disabled by system — re-enabling";
        source_->reenable();
    }
    if (!source_ || !source_->isEnabled()) {
        qCInfo(lcHotkey).noquote() << "watchdog: re-enable failed — re-installing";
        // A failed re-install keeps the watchdog, which tries again on its next tick.
        if (installTap(true) != Install::installed) {
            startWatchdog();
            return;
        }
        // The layout may have changed while delivery was down.
        noticeLayoutChange();
    }
    reconcileShadow();
}

void HotkeyService::reconcileShadow() {
    const std::optional<KeySource::KeySet> live = source_->liveKeys();
    if (!live)
        return;
    HotkeyShadow::Edge edge;
    {
        std::lock_guard guard(stateLock_);
        edge = shadow_.reconcile(*live);
    }
    if (edge != HotkeyShadow::Edge::release)
        return;
    qCInfo(lcHotkey).noquote() << "[hotkey] watchdog reconcile: shadow drifted, firing release";
    fire(edge);
}

void HotkeyService::handleKey(KeySource::Key key, bool down) {
    HotkeyShadow::Edge edge;
    {
        std::lock_guard guard(stateLock_);
        edge = shadow_.handleKey(key, down);
    }
    if (edge == HotkeyShadow::Edge::none)
        return;
    qCInfo(lcHotkey).noquote() << edgeLine(edge);
    fire(edge);
}

void HotkeyService::fire(HotkeyShadow::Edge edge) {
    // Always later on the main thread, never from inside the key source's delivery; dropped
    // when the service is gone by then.
    QMetaObject::invokeMethod(
        this,
        [this, edge] {
            const auto& callback = edge == HotkeyShadow::Edge::press     ? onPress
                                   : edge == HotkeyShadow::Edge::release ? onRelease
                                                                         : onTyping;
            if (callback)
                callback();
        },
        Qt::QueuedConnection);
}
