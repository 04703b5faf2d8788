#pragma once

#include <QSet>
#include <optional>

#include "Platform/TextInput/AtspiBus.h"
#include "Platform/TextInput/AtspiFocusOwner.h"

class QDBusMessage;

// The owner of the active window where the display server does not say who made it (GNOME
// and KDE on Wayland): the one connection on the accessibility bus that reports an active
// frame, every connection the bus daemon lists being asked. As any client of the bus can
// report one, a second connection that reports one, or one that does not answer, makes the
// owner unknown. Only the window events of the connections that decided the owner when it was
// last found start a search for it: any client can send them without pause.
class ActiveFrameFocusOwner : public AtspiFocusOwner {
    Q_OBJECT
public:
    using AtspiFocusOwner::AtspiFocusOwner;

    QCoro::Task<> follow(std::shared_ptr<AtspiBus> bus) override;
    QCoro::Task<FocusOwner> find(std::shared_ptr<AtspiBus> bus) override;

    // The rule, over what the connections said. Its log lines name a connection's process by
    // its id: who a process is takes reads that a log line never waits for.
    static FocusOwner judge(const AtspiBus::FrameClaims& claims);

private Q_SLOTS:
    void windowEvent(const QDBusMessage& message);

private:
    void remember(const AtspiBus::FrameClaims& claims);

    // The connections that reported an active window or did not answer when the owner was
    // last looked for; none while the bus has not listed its connections.
    std::optional<QSet<QString>> claimants_;
};
