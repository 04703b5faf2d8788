#pragma once

#include <QByteArray>
#include <QSet>

#include "Platform/Keys/KeySource.h"

class QSocketNotifier;
struct _XDisplay;

// Keys of the whole X session: XInput2 raw key presses and releases of all master
// devices, selected on the root window over a connection of our own, read on the main
// thread when the socket has data. XQueryKeymap gives the keys held right now. XKB's
// new-keyboard and map notifications on the same connection tell of a layout change
// (`setxkbmap`, a desktop's layout switcher).
//
// Keys that programs type through XTest are not the user's: our own paste releases a held
// dictation key, presses Ctrl+V and presses the key again, all through the XTest keyboard.
// Raw events name the device they come from, so events of XTest devices are dropped.
class X11KeySource final : public KeySource {
    Q_OBJECT
public:
    // `displayName` empty: the DISPLAY of the environment.
    explicit X11KeySource(QByteArray displayName = {}, QObject* parent = nullptr);
    ~X11KeySource() override;

    QString name() const override { return QStringLiteral("X11 XInput2"); }
    bool canSee(Key key) const override { return key != Key::fn; }
    bool install() override;
    void uninstall() override;
    bool isEnabled() const override;
    bool reenable() override;
    std::optional<KeySet> liveKeys() override;

    // Whether an X server with XInput 2 answers on `displayName` (a short connection).
    static bool isAvailable(const QByteArray& displayName = {});

private:
    bool connectionAlive() const;
    bool selectRawKeys();
    void selectLayoutChanges();
    void findSyntheticKeyboards();
    void readEvents();
    void connectionLost();

    QByteArray displayName_;
    _XDisplay* display_ = nullptr;
    int xinputOpcode_ = 0;
    // XKB's event code on this connection; none when the server has no XKB.
    std::optional<int> xkbEventCode_;
    bool selected_ = false;
    bool ioError_ = false;
    // The XTest devices of the server, found again whenever the device hierarchy changes.
    QSet<int> syntheticKeyboards_;
    QSocketNotifier* notifier_ = nullptr;
};
