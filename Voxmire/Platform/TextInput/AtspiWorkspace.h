#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <chrono>
#include <memory>

#include "Platform/TextInput/Accessibility.h"
#include "Platform/TextInput/AtspiBus.h"
#include "Platform/TextInput/AtspiFocusOwner.h"
#include "Platform/TextInput/DesktopEntries.h"
#include "Platform/TextInput/Workspace.h"
#include "Support/Async.h"

// The frontmost application as the accessibility bus tells it: the one application whose
// window is in the active state, found by asking every application at the start and again
// at each of the bus's window events. Any client of the bus can report an active window, so
// a second application that reports one (or one that does not answer) leaves the frontmost
// application unknown. It works in every session, Wayland ones included, for the
// applications on the bus. Our own windows never count as frontmost, and the brief moment
// without an active window between two is bridged; an application that leaves the bus is
// frontmost no more. An application is known by the process behind its bus connection, as
// the bus daemon reports it (never as the application says).
class AtspiWorkspace : public Workspace {
    Q_OBJECT
public:
    // Where the display server names the active window's process, `owner` (taken over) tells
    // whose claims count: a connection outside it reports an active window in vain.
    explicit AtspiWorkspace(AtspiFocusOwner* owner = nullptr, QObject* parent = nullptr);
    ~AtspiWorkspace() override;

    std::optional<RunningApplication> frontmostApplication() override;
    WindowFocus windowFocus() override;

    static constexpr std::chrono::milliseconds noneBridge{300};
    // Window ids of this workspace have this bit set, so that they never equal another
    // workspace's.
    static constexpr quint64 windowIdBit = quint64(1) << 62;

private Q_SLOTS:
    void windowEvent();
    void nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    struct Active {
        AccessibleRef window;
        quint64 id = 0;
        RunningApplication application;
    };

    // What the applications say of their windows, our own set aside.
    struct Seen {
        FocusOwner owner;
        std::optional<RunningApplication> application;
        // Our own process reports an active window.
        bool ours = false;
    };

    static QCoro::Task<std::shared_ptr<AtspiBus>> open(QPointer<AtspiWorkspace> self, QString name);
    // Asks every application for its active window, once at a time, again after each event
    // that came in meanwhile.
    static QCoro::Task<> update(QPointer<AtspiWorkspace> self);
    static QCoro::Task<Seen> look(QPointer<AtspiWorkspace> self, std::shared_ptr<AtspiBus> bus);
    void apply(const Seen& seen);
    static QCoro::Task<std::optional<RunningApplication>> applicationOf(
        QPointer<AtspiWorkspace> self, std::shared_ptr<AtspiBus> bus, QString service,
        QString appId);
    void setActive(const AccessibleRef& window, const RunningApplication& application);
    const Active* current() const;

    AtspiFocusOwner* const owner_;
    const QString connectionName_;
    SharedResult<std::shared_ptr<AtspiBus>> bus_;
    std::optional<Active> active_;
    // Since when no application has reported an active window, while none does.
    QElapsedTimer deactivated_;
    quint64 changes_ = 0;
    bool updating_ = false;
    QHash<QString, quint64> windowIds_;
    DesktopEntries desktopEntries_;
};
