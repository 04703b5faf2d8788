#pragma once

#include "Platform/TextInput/AtspiBus.h"
#include "Platform/TextInput/AtspiFocusOwner.h"

// The owner of the active window where the display server does not say who made it (GNOME
// and KDE on Wayland): the one connection on the accessibility bus that reports an active
// frame, every connection the bus daemon lists being asked. As any client of the bus can
// report one, a second connection that reports one, or one that does not answer, makes the
// owner unknown.
class ActiveFrameFocusOwner : public AtspiFocusOwner {
    Q_OBJECT
public:
    using AtspiFocusOwner::AtspiFocusOwner;

    QCoro::Task<> follow(std::shared_ptr<AtspiBus> bus) override;
    QCoro::Task<FocusOwner> find(std::shared_ptr<AtspiBus> bus) override;

    // The rule, over what the connections said; `programs` names the program behind each
    // connection, for log lines.
    static FocusOwner judge(const AtspiBus::FrameClaims& claims,
                            const QHash<QString, QString>& programs = {});
    // The same, with the programs of those that claimed or stayed silent read from their
    // processes.
    static QCoro::Task<FocusOwner> judgeNamed(AtspiBus::FrameClaims claims);

private Q_SLOTS:
    void windowEvent() { Q_EMIT changed(); }
};
