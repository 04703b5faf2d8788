#pragma once

#include "Platform/Keys/KeySource.h"

// A key source driven by the test. Sources made for one service share a Desk: what the
// "system" does (installs work, delivery stops, keys are held) and the source in use.
class FakeKeySource final : public KeySource {
public:
    struct Desk {
        bool installWorks = true;
        bool reenableWorks = true;
        bool seesFn = false;
        KeySet live;
        int installs = 0;
        FakeKeySource* current = nullptr;
    };

    FakeKeySource(Desk& desk, bool wantsFn) : desk_(desk), wantsFn_(wantsFn) {
        desk_.current = this;
    }
    ~FakeKeySource() override {
        if (desk_.current == this)
            desk_.current = nullptr;
    }

    QString name() const override { return QStringLiteral("fake"); }
    bool canSee(Key key) const override {
        return !refused_ && (key != Key::fn || (wantsFn_ && desk_.seesFn));
    }
    bool install() override {
        ++desk_.installs;
        enabled_ = desk_.installWorks;
        if (!enabled_)
            setFailureReason(QStringLiteral("no keyboard"));
        return enabled_;
    }
    void uninstall() override { enabled_ = false; }
    bool isEnabled() const override { return enabled_; }
    bool reenable() override {
        enabled_ = desk_.reenableWorks;
        return enabled_;
    }
    std::optional<KeySet> liveKeys() override { return desk_.live; }

    bool wantsFn() const { return wantsFn_; }

    // The user's keyboard: keeps the live state and delivers the event.
    void key(Key key, bool down) {
        desk_.live.set(key, down);
        if (enabled_)
            emit keyChanged(key, down);
    }
    // The keyboard layout changes, told as a real source tells it: several notifications.
    void changeLayout() {
        emit keyboardLayoutChanged();
        emit keyboardLayoutChanged();
    }
    // The key changes while nothing is delivered.
    void keyUnseen(Key key, bool down) { desk_.live.set(key, down); }
    // An install that answered at once fails afterwards: the key was refused (`refused`), or
    // the source could not start.
    void failLater(bool refused, const QString& reason) {
        enabled_ = false;
        refused_ = refused;
        setFailureReason(reason);
        emit installFailed();
    }
    // Delivery stops, with the notification a real source gives (or without it).
    void loseDelivery(bool notify) {
        enabled_ = false;
        if (notify)
            emit disabled();
    }

private:
    Desk& desk_;
    bool wantsFn_;
    bool enabled_ = false;
    bool refused_ = false;
};
