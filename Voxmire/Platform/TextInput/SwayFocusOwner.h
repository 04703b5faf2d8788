#pragma once

#include <QByteArray>

#include "Platform/TextInput/ProcessFocusOwner.h"

class QLocalSocket;

// The owner of the focused window on sway: the process sway records for the window's client
// (its tree's focused view), which comes from the client's socket, so no client can make it
// up. Sway's window events say when it may have changed hands.
class SwayFocusOwner : public ProcessFocusOwner {
    Q_OBJECT
public:
    explicit SwayFocusOwner(QString socketPath, QObject* parent = nullptr);

    QCoro::Task<> follow(std::shared_ptr<AtspiBus> bus) override;

protected:
    QCoro::Task<ActiveProcess> activeProcess() override;

private:
    void readEvents();

    const QString socketPath_;
    QLocalSocket* events_ = nullptr;
    QByteArray buffer_;
};
