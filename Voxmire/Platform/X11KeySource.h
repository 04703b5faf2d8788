#pragma once

#include <QByteArray>

#include "KeySource.h"

class QSocketNotifier;
struct _XDisplay;

// Keys of the whole X session: XInput2 raw key presses and releases of all master
// devices, selected on the root window over a connection of our own, read on the main
// thread when the socket has data. XQueryKeymap gives the keys held right now.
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
    void readEvents();
    void connectionLost();

    QByteArray displayName_;
    _XDisplay* display_ = nullptr;
    int xinputOpcode_ = 0;
    bool selected_ = false;
    bool ioError_ = false;
    QSocketNotifier* notifier_ = nullptr;
};
