#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "Devices/HotkeyShadow.h"
#include "Platform/Keys/KeySource.h"
#include "Support/Clock.h"

// Push-to-talk: watches the chosen dictation key across the whole session and turns it
// into press and release edges, delivered on the main thread through `onPress` and
// `onRelease`. A watchdog every 5 s repairs a key source that stopped delivering and fires
// a release that was missed meanwhile. The keyboard layout is followed while the
// application runs: whether Right Alt is AltGr decides the default key, and whether a hold
// of a chosen Right Alt typed a character (`onTyping`).
class HotkeyService : public QObject {
    Q_OBJECT
public:
    using Choice = SettingsStore::HotkeyChoice;

    // What the service needs of the system, replaceable in tests.
    struct Dependencies {
        // A key source suited to the session and the dictation key.
        std::function<std::unique_ptr<KeySource>(KeySource::Chord chord)> makeSource;
        // Whether any key source can read keys at all.
        std::function<bool()> keyAccess;
        // Whether some keyboard reports an Fn key.
        std::function<bool()> fnVisible;
        // Whether the user stored a dictation key.
        std::function<bool()> hotkeyStored;
        // Whether the keyboard layout makes Right Alt the level-3 shift (AltGr).
        std::function<bool()> rightAltShiftsLevelThree;

        static Dependencies system();
    };

    static constexpr std::chrono::seconds watchdogInterval{5};

    explicit HotkeyService(Clock& clock = Clock::system(),
                           Dependencies dependencies = Dependencies::system(),
                           QObject* parent = nullptr);
    ~HotkeyService() override;

    std::function<void()> onPress;
    std::function<void()> onRelease;
    // The chosen Right Alt is AltGr in the layout, and another key was pressed during its
    // hold: a character was typed, and the hold is not dictation. Before the hold's release.
    std::function<void()> onTyping;

    // Installs the key source and the watchdog. False, with a log line saying why, when keys
    // cannot be read or the chosen key cannot be seen. A source that fails although keys
    // can be read is retried by the watchdog. A source that runs is kept, and the key held
    // through it.
    bool start();
    // Why the key is not watched, as the last start or install found it; empty while it is.
    QString whyNotInstalled() const { return whyNotInstalled_; }
    // Removes the key source and the watchdog and forgets a held key, without a release.
    void stop();
    // Changes the key (forgetting a held one, without an edge), following the setting. With
    // no stored choice and no keyboard reporting Fn, the key in effect is Right Alt, or
    // Ctrl+Alt where Right Alt is AltGr.
    void setHotkey(Choice choice);
    // What the status line says when a layout change made the default key give way.
    static QString altGrFallbackNote();
    // The key in effect.
    Choice currentHotkey() const;
    bool isRunning() const { return source_ != nullptr; }
    // Of the key source installed: whether a release can be lost on its way, and whether any
    // process of the session can press the key.
    bool releaseCanBeLost() const { return source_ && source_->releaseCanBeLost(); }
    bool pressableByAnyProcess() const { return source_ && source_->pressableByAnyProcess(); }
    // Whether the key can be seen in this session at all, so that no window offers a key
    // that would never fire.
    bool isObservable(Choice choice) const;

    // The key in effect for a setting: the default Fn gives way to Right Alt where no
    // keyboard reports Fn, unless the user chose Fn; and to Ctrl+Alt where the layout makes
    // Right Alt AltGr, whose characters would each start a take. A Right Alt the user chose
    // stays.
    static Choice effectiveHotkey(Choice setting, bool settingStored, bool fnVisible,
                                  bool rightAltShiftsLevelThree = false);
    // The same, asking `dependencies` whether the setting is stored and Fn is seen.
    static Choice keyInEffect(Choice setting, const Dependencies& dependencies);

    // The key as the user reads it ("Right Alt").
    static QString keyName(Choice choice);
    // What a key source is asked to watch for the choice.
    static KeySource::Chord chordOf(Choice choice);

signals:
    // A change of the keyboard layout changed the key in effect.
    void keyInEffectChangedByLayout(HotkeyService::Choice key);

private:
    enum class Install { installed, sourceFailed, keyUnseen };

    static Choice keyInEffect(Choice setting, const Dependencies& dependencies,
                              const std::function<bool()>& rightAltShiftsLevelThree);
    // Puts the key in effect for the setting in place. After a layout change a source that
    // claims the chosen key alone claims it anew, as the layout decides how.
    void applySetting(bool layoutChanged);
    void noticeLayoutChange();
    void followLayout();
    // The key in effect, and whether it is held.
    std::pair<Choice, bool> heldHotkey() const;

    Install installTap(bool keepShadow);
    // Each logs why, and keeps it for whyNotInstalled().
    Install sourceFailed(const KeySource& source);
    Install keyUnseen(const KeySource& source, Choice choice);
    void installFailedLater();
    void removeTap();
    void startWatchdog();
    void scheduleWatchdogTick();
    void watchdogTick();
    void reconcileShadow();
    void handleKey(KeySource::Key key, bool down);
    void fire(HotkeyShadow::Edge edge);

    Clock& clock_;
    Dependencies d_;
    std::unique_ptr<KeySource> source_;
    // The key `source_` was made for.
    KeySource::Chord sourceChord_ = KeySource::Chord::fn;
    // The user's setting, and whether the layout makes Right Alt AltGr, as last read.
    Choice setting_ = Choice::fn;
    bool rightAltShiftsLevelThree_ = false;
    bool layoutCheckPending_ = false;
    // The service was started, but the key in effect could not be seen.
    bool keyUnseen_ = false;
    QString whyNotInstalled_;
    // Owns the watchdog's scheduled tick; deleting it cancels the tick.
    std::unique_ptr<QObject> watchdog_;
    mutable std::mutex stateLock_;
    HotkeyShadow shadow_;
};
