#pragma once

#include <QObject>
#include <QString>
#include <bitset>
#include <optional>

// Where the dictation key's presses and releases come from: the whole login session's
// keyboard, seen system-wide. Backends: X11 XInput2 raw events, or libevdev on the
// keyboards under /dev/input. Events are delivered on the main thread.
class KeySource : public QObject {
    Q_OBJECT
public:
    // The keys the dictation key is made of; every other key is `other`.
    enum class Key { other, fn, leftControl, rightControl, leftAlt, rightAlt };
    static constexpr std::size_t keyCount = 6;

    // The keys held down at one moment.
    class KeySet {
    public:
        KeySet() = default;
        KeySet(std::initializer_list<Key> keys) {
            for (Key key : keys)
                set(key, true);
        }
        bool contains(Key key) const { return bits_.test(index(key)); }
        void set(Key key, bool down) { bits_.set(index(key), down); }
        KeySet& operator|=(const KeySet& other) {
            bits_ |= other.bits_;
            return *this;
        }
        bool operator==(const KeySet&) const = default;
        bool isEmpty() const { return bits_.none(); }

    private:
        static std::size_t index(Key key) { return static_cast<std::size_t>(key); }
        std::bitset<keyCount> bits_;
    };

    // One key going down or up.
    struct Edge {
        Key key;
        bool down;
        bool operator==(const Edge&) const = default;
    };

    // What one shortcut of the desktop stands for, whichever dictation key was chosen (Right
    // Alt alone, or Ctrl+Alt): Right Alt and Left Control together.
    static constexpr Key shortcutKeys[] = {Key::rightAlt, Key::leftControl};
    static KeySet shortcutKeySet() { return {shortcutKeys[0], shortcutKeys[1]}; }

    // What the dictation key is made of, for a source that claims keys from the desktop
    // (sway's bindings): Fn, Right Alt alone, or a Ctrl and an Alt together.
    enum class Chord { fn, rightAlt, ctrlAlt };

    using QObject::QObject;

    // Which key a Linux input event code stands for. X11 key codes are these codes plus 8,
    // so both backends decode through here, and Right Alt is recognised by its code even
    // where the keymap calls it ISO_Level3_Shift.
    static Key keyFromEvdevCode(int code);

    // A short name for log lines ("X11 XInput2", "evdev").
    virtual QString name() const = 0;
    // Whether this backend can observe the key at all (X11 never sees Fn).
    virtual bool canSee(Key key) const = 0;
    // Connects (or opens the devices) and starts delivering events; false when keys cannot
    // be read, with the reason in failureReason(). A source that finds out only later tells
    // with installFailed().
    virtual bool install() = 0;
    // Stops delivering and lets go of the connection or devices. Safe when not installed.
    virtual void uninstall() = 0;
    // Whether events are being delivered right now (false once the connection, the event
    // selection or a device is lost).
    virtual bool isEnabled() const = 0;
    // Selects the events again on what is still open; false when that cannot work.
    virtual bool reenable() = 0;
    // The keys held right now, read from the server or the devices; none when unreadable.
    virtual std::optional<KeySet> liveKeys() = 0;
    // Whether a release can be lost on its way (the desktop's bindings and shortcuts), so
    // that a key may stay held until the hold limit.
    virtual bool releaseCanBeLost() const { return false; }
    // Whether any process of the session can press the key (a method on the session bus).
    virtual bool pressableByAnyProcess() const { return false; }
    // Whether the source claims only the chosen key from the desktop, so that another key
    // needs a source of its own.
    virtual bool claimsChosenKeyOnly() const { return false; }

    QString failureReason() const { return failureReason_; }

signals:
    // A key went down or up. Sources that see every key report the others' presses as
    // `other`, so that a key typed during a hold can be told apart.
    void keyChanged(KeySource::Key key, bool down);
    // The keyboard layout or keymap changed, where the source can tell.
    void keyboardLayoutChanged();
    // Delivery stopped on its own (lost connection or device).
    void disabled();
    // An install that answered at once failed later (failureReason() says why): nothing is
    // delivered. Where the key is refused, canSee() says so too.
    void installFailed();

protected:
    void setFailureReason(const QString& reason) { failureReason_ = reason; }

private:
    QString failureReason_;
};
