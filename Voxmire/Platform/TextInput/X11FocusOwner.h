#pragma once

#include <memory>

#include "Platform/TextInput/ProcessFocusOwner.h"

class QSocketNotifier;
class XcbConnection;

// The owner of the active window on X11: the process of the X client that made the window
// (_NET_ACTIVE_WINDOW), as the X server knows it through its X-Resource extension; without
// it the window's process is unknown (a window's _NET_WM_PID is whatever a client wrote). The
// window counts only while it holds the input focus: until then whoever has it is not known.
class X11FocusOwner : public ProcessFocusOwner {
    Q_OBJECT
public:
    explicit X11FocusOwner(QObject* parent = nullptr);
    ~X11FocusOwner() override;

    QCoro::Task<> follow(std::shared_ptr<AtspiBus> bus) override;
    void catchUp() override { processEvents(); }

protected:
    QCoro::Task<ActiveProcess> activeProcess() override;

private:
    struct Server;

    void processEvents();

    std::shared_ptr<Server> server_;
    QSocketNotifier* notifier_ = nullptr;
};
