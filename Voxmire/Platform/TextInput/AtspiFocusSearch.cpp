#include "Platform/TextInput/AtspiFocusSearch.h"

#include <QDeadlineTimer>

#include "Platform/TextInput/AtspiBus.h"
#include "Platform/TextInput/AtspiEmbeddedPages.h"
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

// What a search found. Unfinished where it could not look everywhere it had to: nothing can be
// said of the focus then.
struct Walked {
    bool finished = true;
    std::optional<AccessibleRef> focused;
};

Walked unfinished() {
    return {false, std::nullopt};
}

QCoro::Task<Walked> walkForFocus(std::shared_ptr<AtspiBus> bus, AccessibleRef element,
                                 std::shared_ptr<WalkBudget> budget);

// The first focused element among the children or below them, depth first.
QCoro::Task<Walked> walkChildren(std::shared_ptr<AtspiBus> bus, QList<AccessibleRef> children,
                                 std::shared_ptr<WalkBudget> budget) {
    for (const AccessibleRef& child : children) {
        Walked below = co_await walkForFocus(bus, child, budget);
        if (!below.finished || below.focused)
            co_return below;
    }
    co_return Walked{};
}

// Depth first, within the budget; an exhausted budget counts as no answer.
QCoro::Task<Walked> walkForFocus(std::shared_ptr<AtspiBus> bus, AccessibleRef element,
                                 std::shared_ptr<WalkBudget> budget) {
    if (!budget->spend())
        co_return unfinished();
    const auto states = co_await bus->states(element);
    if (states.unanswered())
        co_return unfinished();
    if (states.ok() && AtspiBus::has(states.value, AtspiBus::focused))
        co_return Walked{true, element};
    const auto children = co_await bus->children(element);
    if (children.unanswered())
        co_return unfinished();
    co_return co_await walkChildren(bus, children.value, budget);
}

// The first focused element below `element` (not itself), found by the application itself
// where its toolkit can search, else by a bounded walk.
QCoro::Task<Walked> focusBelow(std::shared_ptr<AtspiBus> bus, AccessibleRef element) {
    const quint64 focusedState = quint64(1) << AtspiBus::focused;
    const auto match = co_await bus->firstMatch(element, focusedState);
    if (match.status == Status::timedOut)
        co_return unfinished();
    if (match.ok())
        co_return Walked{true, match.value == element ? std::nullopt : match.value};
    const auto children = co_await bus->children(element);
    if (!children.ok())
        co_return unfinished();
    co_return co_await walkChildren(bus, children.value, std::make_shared<WalkBudget>());
}

// The innermost focused element from `from` down (`innermost` where nothing below it is
// focused): a web engine marks a page's scroll pane and document focused as well as the field
// inside them. A chain deeper than the bound, or a step that cannot be followed, leaves the
// focus unknown: the field may lie further down.
QCoro::Task<Walked> innermostFocus(std::shared_ptr<AtspiBus> bus, AccessibleRef from,
                                   std::optional<AccessibleRef> innermost) {
    for (int depth = 0; depth <= maxFocusDepth; ++depth) {
        const Walked below = co_await focusBelow(bus, from);
        if (!below.finished)
            co_return below;
        if (!below.focused)
            co_return Walked{true, innermost};
        innermost = below.focused;
        from = *below.focused;
    }
    co_return unfinished();
}

QCoro::Task<FocusLookup> describeFocused(std::shared_ptr<AtspiBus> bus, AccessibleRef focused,
                                         Accessibility::Detail detail) {
    const auto states = co_await bus->states(focused);
    if (!states.ok())
        co_return unreadable(QStringLiteral("the focused element did not answer"));
    co_return co_await AtspiFocusSearch::describe(bus, focused, states.value, detail);
}

// A window whose elements show no focus, and that embeds no page: a canvas that draws its own
// text (a terminal) is typed into as it is. A window that holds a web document is not such a
// canvas: its page has a focus of its own that could not be found.
QCoro::Task<FocusLookup> judgedAlone(std::shared_ptr<AtspiBus> bus, AccessibleRef window) {
    const auto document = co_await bus->firstOfRole(window, AtspiBus::documentWebRole);
    if (document.status == Status::timedOut)
        co_return unreadable(QStringLiteral("the active window did not answer"));
    if (document.ok() && document.value)
        co_return unreadable(
            QStringLiteral("the web document in the active window shows no "
                           "focused element"));
    co_return offBus(QStringLiteral("the active window shows no focused element"));
}

// The focus inside what the window embeds, where its own elements show none. An embedded
// page that does not answer may hold the focus, so nothing can be said then; nor where a page
// shows no focus at all.
QCoro::Task<FocusLookup> focusInEmbedded(std::shared_ptr<AtspiBus> bus, AccessibleRef window,
                                         Accessibility::Detail detail) {
    const AtspiEmbeddedPages::Found embedded = co_await AtspiEmbeddedPages::of(bus, window);
    if (!embedded.finished)
        co_return unreadable(embedded.why);
    for (const AccessibleRef& root : embedded.roots) {
        const Walked walked = co_await innermostFocus(bus, root, std::nullopt);
        if (!walked.finished)
            co_return unreadable(
                QStringLiteral("the page %1 embeds could not be searched").arg(window.service));
        if (walked.focused)
            co_return co_await describeFocused(bus, *walked.focused, detail);
    }
    if (!embedded.roots.isEmpty())
        co_return unreadable(
            QStringLiteral("the page %1 embeds shows no focused element").arg(window.service));
    co_return co_await judgedAlone(bus, window);
}

// The focused element inside a window, found by the application itself where its toolkit
// can search, else by a bounded walk, else inside what the window embeds; followed down to
// the innermost element that holds the focus.
QCoro::Task<FocusLookup> focusInWindow(std::shared_ptr<AtspiBus> bus, AccessibleRef window,
                                       Accessibility::Detail detail) {
    const quint64 focusedState = quint64(1) << AtspiBus::focused;
    const auto match = co_await bus->firstMatch(window, focusedState);
    std::optional<AccessibleRef> focused = match.ok() ? match.value : std::nullopt;
    if (match.status == Status::timedOut)
        co_return unreadable(QStringLiteral("the active window did not answer"));
    if (match.status == Status::refused) {
        const Walked walked = co_await walkForFocus(bus, window, std::make_shared<WalkBudget>());
        if (!walked.finished)
            co_return unreadable(QStringLiteral("the active window could not be searched in time"));
        focused = walked.focused;
    }
    if (!focused)
        co_return co_await focusInEmbedded(bus, window, detail);
    const Walked innermost = co_await innermostFocus(bus, *focused, focused);
    if (!innermost.finished)
        co_return unreadable(
            QStringLiteral("the focus inside the active window could not be "
                           "followed"));
    co_return co_await describeFocused(bus, *innermost.focused, detail);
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
