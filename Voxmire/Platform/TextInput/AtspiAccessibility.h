#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>

#include "Platform/TextInput/Accessibility.h"
#include "Platform/TextInput/AtspiFocusOwner.h"
#include "Support/Async.h"

class AtspiBus;
class QDBusMessage;

// The accessibility bus, spoken over a QtDBus connection of its own, asynchronously on the
// main thread. Any client of the bus can announce itself focused, so only the application
// that owns the active window is believed (the session's AtspiFocusOwner tells which): the
// focused element is the one it last announced, confirmed with it, else the one it shows
// focused in its active window. While the owner cannot be told, the focus cannot be read.
// No process id an application reports is trusted: a sandboxed one reports one from its
// own namespace.
//
// libatspi is not used: it attaches its direct connections to GTK applications to the
// GLib default context, which Qt's main loop runs, so a call made on any other thread
// races the main thread for the reply and waits out its timeout.
class AtspiAccessibility : public QObject, public Accessibility {
    Q_OBJECT
public:
    // Takes ownership of the rule.
    explicit AtspiAccessibility(AtspiFocusOwner* owner, QObject* parent = nullptr);
    ~AtspiAccessibility() override;

    static constexpr std::chrono::milliseconds refreshSpacing{100};

    // The element the owner of the active window, as last found, announced as focused.
    std::optional<AccessibleRef> knownFocus() const override;
    QCoro::Task<> announcementsChecked() override;
    QCoro::Task<FocusLookup> focusedElement(Detail detail = Detail::role) override;
    QCoro::Task<WriteResult> replaceSelection(AccessibleRef element, QString text) override;
    QCoro::Task<FocusLookup::PasswordCheck> passwordCheck(AccessibleRef element) override;
    QCoro::Task<std::optional<TextRange>> selectedTextRange(AccessibleRef element) override;
    QCoro::Task<std::optional<int>> characterCount(AccessibleRef element) override;
    QCoro::Task<std::optional<QString>> stringForRange(AccessibleRef element,
                                                       TextRange range) override;

private Q_SLOTS:
    void stateChanged(const QDBusMessage& message);
    void nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);
    // A window of the application was closed or lost the focus.
    void windowLeft(const QDBusMessage& message);
    // The active window may have changed hands: its owner is forgotten until found again.
    void ownerChanged();

private:
    // Opens the connection and follows the focus events; none without a bus.
    static QCoro::Task<std::shared_ptr<AtspiBus>> open(QPointer<AtspiAccessibility> self,
                                                       QString name);
    // Finds the owner again, once at a time, until it stays found.
    static QCoro::Task<> refreshOwner(QPointer<AtspiAccessibility> self);
    // Starts a refresh once the spacing since the last one has passed.
    void scheduleRefresh();
    QCoro::Task<FocusOwner> findOwner(std::shared_ptr<AtspiBus> bus);
    // Asks the element whether it has the focus it announced, and forgets the announcement
    // when it says no.
    static QCoro::Task<> checkAnnouncement(QPointer<AtspiAccessibility> self,
                                           AccessibleRef element);
    // The element one of the owner's connections announced, while it keeps the focus.
    QCoro::Task<std::optional<FocusLookup>> announcedFocus(std::shared_ptr<AtspiBus> bus,
                                                           FocusOwner owner, Detail detail);

    const QString connectionName_;
    AtspiFocusOwner* const owner_;
    SharedResult<std::shared_ptr<AtspiBus>> bus_;
    // What each connection to the bus last announced as focused, until it announces losing
    // it, a window of its closes or loses the focus, it leaves the bus, or it is found to
    // have lost it.
    QHash<QString, AccessibleRef> announced_;
    // The check of each connection's latest announcement.
    QHash<QString, SharedResult<void>> checks_;
    // The owner as last found; none while it may have changed since.
    std::optional<FocusOwner> knownOwner_;
    // The owner as last found, though it may have changed since.
    std::optional<FocusOwner> lastFound_;
    quint64 ownerChanges_ = 0;
    bool refreshing_ = false;
    QElapsedTimer lastRefresh_;
    QTimer refreshTimer_;
};
