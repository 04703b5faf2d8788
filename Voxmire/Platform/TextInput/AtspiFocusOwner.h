#pragma once

#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "Platform/TextInput/Accessibility.h"

class AtspiBus;

// Who owns the active window, as far as the accessibility bus is concerned. Any client of
// the bus can announce itself focused or report an active frame; only the owner's word
// about the focus counts.
struct FocusOwner {
    enum class Kind {
        // The owner is on the bus, through `services` (one process may hold several
        // connections).
        application,
        // The owner is not on the bus: its window alone tells where text goes.
        offBus,
        // The owner cannot be told: no active window, a claim nobody can confirm, or an
        // application that did not answer.
        unknown,
    };

    Kind kind = Kind::unknown;
    QStringList services;
    // The owner's active frame, where the rule found it.
    std::optional<AccessibleRef> frame;
    // Why the owner is off the bus or unknown, for log lines.
    QString detail;
    // What the display server calls the active window's application, where it says (a
    // Wayland app id): the name the window goes by in every other list of the session.
    QString appId;

    bool isOwner(const QString& service) const {
        return kind == Kind::application && services.contains(service);
    }
};

// How this session tells the owner of the active window.
class AtspiFocusOwner : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts following what may change the owner, on the bus once it is open.
    virtual QCoro::Task<> follow(std::shared_ptr<AtspiBus> bus) = 0;
    // The owner now, asked afresh.
    virtual QCoro::Task<FocusOwner> find(std::shared_ptr<AtspiBus> bus) = 0;
    // Takes in, at once, the changes the session has already reported but the event loop
    // has not yet delivered: a window switch just before a question about the focus must
    // not be missed.
    virtual void catchUp() {}

Q_SIGNALS:
    // The active window may have changed hands.
    void changed();
};
