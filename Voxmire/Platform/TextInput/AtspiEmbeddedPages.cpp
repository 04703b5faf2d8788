#include "Platform/TextInput/AtspiEmbeddedPages.h"

#include <QDeadlineTimer>
#include <optional>
#include <vector>

#include "Platform/TextInput/AtspiBus.h"

namespace {

using Status = AtspiBus::Status;
using Found = AtspiEmbeddedPages::Found;

// Bounds of the search through the window's own elements.
constexpr int maxElementsSearched = 500;
constexpr std::chrono::milliseconds maxWindowSearchTime{1000};
// Bounds of the search through the connections on the bus.
constexpr std::chrono::milliseconds maxBusSearchTime{2000};
constexpr int maxPagesOnTheBus = 64;
constexpr int maxSocketDepth = 64;
// Where a web engine's process serves the roots of its pages.
const QString webPagesPath = QStringLiteral("/org/a11y/webkit/accessible");

Found unfinished(const QString& why) {
    return {false, why, {}};
}

// One level of the window's tree: the pages it embeds, and its own elements one level down.
struct Level {
    Found found;
    QList<AccessibleRef> next;
};

// An element that lists no children is asked for its first one all the same: an occupied
// socket names its page only then.
QCoro::Task<Level> searchLevel(std::shared_ptr<AtspiBus> bus, QList<AccessibleRef> level,
                               QString service) {
    std::vector<QCoro::Task<AtspiBus::Value<QList<AccessibleRef>>>> asked;
    for (const AccessibleRef& element : level)
        asked.push_back(bus->children(element));
    Level searched;
    std::vector<QCoro::Task<AtspiBus::Value<std::optional<AccessibleRef>>>> sockets;
    for (size_t i = 0; i < asked.size(); ++i) {
        const auto children = co_await asked[i];
        if (children.unanswered())
            searched.found =
                unfinished(QStringLiteral("an element of the active window did not "
                                          "list its children"));
        else if (children.ok() && children.value.isEmpty())
            sockets.push_back(bus->childAt(level.at(qsizetype(i)), 0));
        for (const AccessibleRef& child : children.value)
            (child.service == service ? searched.next : searched.found.roots).append(child);
    }
    for (auto& socket : sockets) {
        const auto child = co_await socket;
        if (child.unanswered())
            searched.found =
                unfinished(QStringLiteral("an element of the active window did not "
                                          "name what it embeds"));
        else if (child.value && child.value->service != service)
            searched.found.roots.append(*child.value);
    }
    co_return searched;
}

// Breadth first through the window's own elements, which only its application can name;
// none where the window is too large to search in full within the bounds.
QCoro::Task<std::optional<Found>> throughWindow(std::shared_ptr<AtspiBus> bus,
                                                AccessibleRef window) {
    Found found;
    int left = maxElementsSearched;
    const QDeadlineTimer deadline(maxWindowSearchTime);
    QList<AccessibleRef> level{window};
    while (!level.isEmpty()) {
        left -= int(level.size());
        if (left < 0 || deadline.hasExpired())
            co_return std::nullopt;
        const Level searched = co_await searchLevel(bus, level, window.service);
        if (!searched.found.finished)
            co_return searched.found;
        found.roots += searched.found.roots;
        level = searched.next;
    }
    co_return found;
}

// Whether the page's root lies in the window: the root names its socket in the window's
// connection, the socket names the root as its first child, and the socket's ancestors, as
// the window's application names them, lead to the window. None where that cannot be told.
QCoro::Task<std::optional<bool>> embeddedIn(std::shared_ptr<AtspiBus> bus, AccessibleRef window,
                                            AccessibleRef root, QDeadlineTimer deadline) {
    const auto socket = co_await bus->parent(root);
    if (socket.unanswered())
        co_return std::nullopt;
    if (!socket.value || socket.value->service != window.service)
        co_return false;
    const auto named = co_await bus->childAt(*socket.value, 0);
    if (named.unanswered())
        co_return std::nullopt;
    if (named.value != root)
        co_return false;
    AccessibleRef at = *socket.value;
    for (int depth = 0; depth < maxSocketDepth && !deadline.hasExpired(); ++depth) {
        if (at == window)
            co_return true;
        const auto up = co_await bus->parent(at);
        if (up.unanswered())
            co_return std::nullopt;
        if (!up.value || up.value->service != window.service)
            co_return false;
        at = *up.value;
    }
    co_return std::nullopt;
}

// The page roots every other connection on the bus serves; unfinished where one did not say.
QCoro::Task<Found> pagesOnTheBus(std::shared_ptr<AtspiBus> bus, QString windowService) {
    const auto connections = co_await bus->connections();
    if (!connections.ok())
        co_return unfinished(QStringLiteral("the accessibility bus did not list its connections"));
    QStringList services;
    std::vector<QCoro::Task<AtspiBus::Value<QStringList>>> asked;
    for (const AtspiBus::Connection& connection : connections.value) {
        if (connection.service == windowService)
            continue;
        services.append(connection.service);
        asked.push_back(bus->objectsBelow(connection.service, webPagesPath));
    }
    Found pages;
    for (size_t i = 0; i < asked.size(); ++i) {
        const auto listed = co_await asked[i];
        if (listed.unanswered())
            pages = unfinished(QStringLiteral("%1 did not say which pages it shows")
                                   .arg(services.at(qsizetype(i))));
        for (const QString& path : listed.value)
            pages.roots.append({services.at(qsizetype(i)), path});
    }
    if (pages.roots.size() > maxPagesOnTheBus)
        co_return unfinished(QStringLiteral("too many pages on the accessibility bus"));
    co_return pages;
}

// The pages of the bus that lie in the window: a route whose length does not grow with the
// window's.
QCoro::Task<Found> throughConnections(std::shared_ptr<AtspiBus> bus, AccessibleRef window) {
    const QDeadlineTimer deadline(maxBusSearchTime);
    const Found pages = co_await pagesOnTheBus(bus, window.service);
    if (!pages.finished)
        co_return pages;
    Found found;
    for (const AccessibleRef& root : pages.roots) {
        const std::optional<bool> embedded = co_await embeddedIn(bus, window, root, deadline);
        if (!embedded || deadline.hasExpired())
            co_return unfinished(
                QStringLiteral("a page on the accessibility bus could not be "
                               "placed in time"));
        if (*embedded)
            found.roots.append(root);
    }
    co_return found;
}

}  // namespace

QCoro::Task<Found> AtspiEmbeddedPages::of(std::shared_ptr<AtspiBus> bus, AccessibleRef window) {
    if (std::optional<Found> found = co_await throughWindow(bus, window))
        co_return *found;
    co_return co_await throughConnections(bus, window);
}
