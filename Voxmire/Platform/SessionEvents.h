#pragma once

#include <QObject>

// The desktop session's moments when the account session is worth checking again: the
// computer woke from sleep, and the application became active. Main thread.
class SessionEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void didWake();
    void didBecomeActive();
};
