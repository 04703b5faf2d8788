#include "Platform/TextInput/AtspiFocusSearch.h"

#include <QDeadlineTimer>

#include "Platform/TextInput/AtspiBus.h"
#include "Platform/TextInput/AtspiText.h"

namespace {

using Status = AtspiBus::Status;
using Outcome = FocusLookup::Outcome;

// Bounds of a walk through a window whose toolkit cannot search itself.
constexpr int maxElementsVisited = 500;
constexpr std::chrono::milliseconds maxWalkTime{1000};
// An embedded page's focus lies this many focused elements deep at most (its scroll pane,
// its document, a frame's document, the field).
constexpr int maxFocusDepth = 8;

FocusLookup offBus(const QString& detail) {
    return {Outcome::offBus, {}, detail};
}

FocusLookup unreadable(const QString& detail) {
    return {Outcome::unreadable, {}, detail};
}

// What a walk spends: each element costs a call into the application.
struct WalkBudget {
    int elements = maxElementsVisited;
    QDeadlineTimer deadline{maxWalkTime};

    bool spend() { return --elements >= 0 && !deadline.hasExpired(); }
};

struct Walked {
    Status status = Status::answered;
    std::optional<AccessibleRef> focused;
};

QCoro::Task<Walked> walkForFocus(std::shared_ptr<AtspiBus> bus, AccessibleRef element,
                                 std::shared_ptr<WalkBudget> budget);

// The first focused element among the children or below them, depth first.
QCoro::Task<Walked> walkChildren(std::shared_ptr<AtspiBus> bus, QList<AccessibleRef> children,
                                 std::shared_ptr<WalkBudget> budget) {
    for (const AccessibleRef& child : children) {
        Walked below = co_await walkForFocus(bus, child, budget);
        if (below.status == Status::timedOut || below.focused)
            co_return below;
    }
    co_return Walked{};
}

// Depth first, within the budget; an exhausted budget counts as no answer.
QCoro::Task<Walked> walkForFocus(std::shared_ptr<AtspiBus> bus, AccessibleRef element,
                                 std::shared_ptr<WalkBudget> budget) {
    if (!budget->spend())
        co_return Walked{Status::timedOut, std::nullopt};
    const auto states = co_await bus->states(element);
    if (states.status == Status::timedOut)
        co_return Walked{Status::timedOut, std::nullopt};
    if (states.ok() && AtspiBus::has(states.value, AtspiBus::focused))
        co_return Walked{Status::answered, element};
    const auto children = co_await bus->children(element);
    if (children.status == Status::timedOut)
        co_return Walked{Status::timedOut, std::nullopt};
    co_return co_await walkChildren(bus, children.value, budget);
}

// The first focused element below `element` (not itself), found by the application itself
// where its toolkit can search, else by a bounded walk.
QCoro::Task<Walked> focusBelow(std::shared_ptr<AtspiBus> bus, AccessibleRef element) {
    const quint64 focusedState = quint64(1) << AtspiBus::focused;
    const auto match = co_await bus->firstMatch(element, focusedState);
    if (match.status == Status::timedOut)
        co_return Walked{Status::timedOut, std::nullopt};
    if (match.ok()) {
        if (match.value == element)
            co_return Walked{};
        co_return Walked{Status::answered, match.value};
    }
    const auto children = co_await bus->children(element);
    if (!children.ok())
        co_return Walked{children.status, std::nullopt};
    co_return co_await walkChildren(bus, children.value, std::make_shared<WalkBudget>());
}

// The innermost focused element below an embedded page's root: a web engine marks the page's
// scroll pane and document focused as well as the field inside them. A page that does not
// answer, or whose root cannot be read, may hold the focus: no answer then.
QCoro::Task<Walked> innermostFocus(std::shared_ptr<AtspiBus> bus, AccessibleRef root) {
    Walked innermost;
    AccessibleRef from = root;
    for (int depth = 0; depth < maxFocusDepth; ++depth) {
        const Walked below = co_await focusBelow(bus, from);
        if (below.status == Status::timedOut || (below.status == Status::refused && depth == 0))
            co_return Walked{Status::timedOut, std::nullopt};
        if (!below.focused)
            break;
        innermost = below;
        from = *below.focused;
    }
    co_return innermost;
}

struct Embedded {
    Status status = Status::answered;
    QList<AccessibleRef> roots;
};

// The elements of the window's tree that another connection shows, found breadth first
// within the budget: the window's own application names them among its children, which no
// other client can do for it. An element that lists no children is asked for its first one
// all the same: an occupied socket names its page only then. A window too large to search in
// full is judged by what was found.
QCoro::Task<Embedded> embeddedRoots(std::shared_ptr<AtspiBus> bus, AccessibleRef window) {
    Embedded embedded;
    WalkBudget budget;
    QList<AccessibleRef> level{window};
    while (!level.isEmpty() && embedded.status == Status::answered) {
        std::vector<QCoro::Task<AtspiBus::Value<QList<AccessibleRef>>>> asked;
        for (const AccessibleRef& element : level) {
            if (!budget.spend())
                break;
            asked.push_back(bus->children(element));
        }
        QList<AccessibleRef> next;
        std::vector<QCoro::Task<AtspiBus::Value<std::optional<AccessibleRef>>>> sockets;
        for (size_t i = 0; i < asked.size(); ++i) {
            const auto children = co_await asked[i];
            if (children.status == Status::timedOut)
                embedded.status = Status::timedOut;
            else if (children.ok() && children.value.isEmpty())
                sockets.push_back(bus->childAt(level.at(qsizetype(i)), 0));
            for (const AccessibleRef& child : children.value)
                (child.service == window.service ? next : embedded.roots).append(child);
        }
        for (auto& socket : sockets) {
            const auto child = co_await socket;
            if (child.status == Status::timedOut)
                embedded.status = Status::timedOut;
            else if (child.value && child.value->service != window.service)
                embedded.roots.append(*child.value);
        }
        if (asked.size() < size_t(level.size()))
            break;
        level = next;
    }
    co_return embedded;
}

QCoro::Task<FocusLookup> describeFocused(std::shared_ptr<AtspiBus> bus, AccessibleRef focused,
                                         Accessibility::Detail detail) {
    const auto states = co_await bus->states(focused);
    if (!states.ok())
        co_return unreadable(QStringLiteral("the focused element did not answer"));
    co_return co_await AtspiFocusSearch::describe(bus, focused, states.value, detail);
}

// The focus inside what the window embeds, where its own elements show none. An embedded
// page that does not answer may hold the focus, so nothing can be said then.
QCoro::Task<FocusLookup> focusInEmbedded(std::shared_ptr<AtspiBus> bus, AccessibleRef window,
                                         Accessibility::Detail detail) {
    const Embedded embedded = co_await embeddedRoots(bus, window);
    if (embedded.status == Status::timedOut)
        co_return unreadable(QStringLiteral("the active window could not be searched in time"));
    for (const AccessibleRef& root : embedded.roots) {
        const Walked walked = co_await innermostFocus(bus, root);
        if (walked.status == Status::timedOut)
            co_return unreadable(
                QStringLiteral("the page %1 embeds did not answer").arg(window.service));
        if (walked.focused)
            co_return co_await describeFocused(bus, *walked.focused, detail);
    }
    co_return offBus(QStringLiteral("the active window shows no focused element"));
}

// The focused element inside a window, found by the application itself where its toolkit
// can search, else by a bounded walk, else inside what the window embeds. A window that
// answers without one is judged alone.
QCoro::Task<FocusLookup> focusInWindow(std::shared_ptr<AtspiBus> bus, AccessibleRef window,
                                       Accessibility::Detail detail) {
    const quint64 focusedState = quint64(1) << AtspiBus::focused;
    const auto match = co_await bus->firstMatch(window, focusedState);
    std::optional<AccessibleRef> focused = match.ok() ? match.value : std::nullopt;
    if (match.status == Status::timedOut)
        co_return unreadable(QStringLiteral("the active window did not answer"));
    if (match.status == Status::refused) {
        const Walked walked = co_await walkForFocus(bus, window, std::make_shared<WalkBudget>());
        if (walked.status == Status::timedOut)
            co_return unreadable(QStringLiteral("the active window could not be searched in time"));
        focused = walked.focused;
    }
    if (!focused)
        co_return co_await focusInEmbedded(bus, window, detail);
    co_return co_await describeFocused(bus, *focused, detail);
}

}  // namespace

QCoro::Task<FocusLookup> AtspiFocusSearch::describe(std::shared_ptr<AtspiBus> bus,
                                                    AccessibleRef element, quint64 states,
                                                    Accessibility::Detail detail) {
    auto roleTask = bus->role(element);
    auto nameTask = bus->roleName(element);
    const auto role = co_await roleTask;
    const auto name = co_await nameTask;
    if (!role.ok())
        co_return unreadable(QStringLiteral("the focused element's role could not be read: ") +
                             role.error);
    FocusLookup lookup{Outcome::found, {}, {}};
    FocusedElement& described = lookup.element;
    described.ref = element;
    described.role = name.value;
    described.isPassword = role.value == AtspiBus::passwordTextRole;
    described.isEditable = AtspiBus::has(states, AtspiBus::editable);
    // Nothing of a password field's text is read.
    if (detail == Accessibility::Detail::text && !described.isPassword)
        co_await AtspiText::readAroundCaret(*bus, described);
    co_return lookup;
}

QCoro::Task<FocusLookup> AtspiFocusSearch::inOwner(std::shared_ptr<AtspiBus> bus, FocusOwner owner,
                                                   Accessibility::Detail detail) {
    QList<AccessibleRef> windows;
    if (owner.frame)
        windows.append(*owner.frame);
    for (const QString& service : owner.services) {
        if (owner.frame)
            break;
        const AccessibleRef application = AtspiBus::applicationRoot(service);
        const auto active = co_await bus->activeWindow(application);
        if (active.status == Status::timedOut)
            co_return unreadable(QStringLiteral("%1 did not answer").arg(service));
        windows.append(active.value.value_or(application));
    }
    for (const AccessibleRef& window : windows) {
        FocusLookup lookup = co_await focusInWindow(bus, window, detail);
        if (lookup.outcome != Outcome::offBus)
            co_return lookup;
    }
    co_return offBus(QStringLiteral("%1 shows no focused element").arg(owner.services.join(u',')));
}
