#include "harness/desktop/EmbeddingWindow.h"

#include "harness/desktop/AtspiWireRef.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QHash>
#include <QTimer>

namespace {

const QString windowBase = QStringLiteral("/org/a11y/atspi/accessible");
const QString pageBase = QStringLiteral("/org/a11y/webkit/accessible");
const QString rootPath = windowBase + QStringLiteral("/root");
const QString framePath = windowBase + QStringLiteral("/frame");
const QString nullPath = QStringLiteral("/org/a11y/atspi/null");

// State bits and roles of the protocol.
enum State { active = 1, editable = 7, enabled = 8, focusable = 11, focused = 12 };
constexpr int showing = 25;
constexpr uint frameRole = 23;
constexpr uint fillerRole = 38;
constexpr uint passwordTextRole = 40;
constexpr uint tableCellRole = 56;
constexpr uint applicationRole = 75;
constexpr uint entryRole = 79;
constexpr uint scrollPaneRole = 51;
constexpr uint documentWebRole = 95;

using Ref = AtspiWireRef;

QString roleName(uint role) {
    static const QHash<uint, QString> names{{frameRole, QStringLiteral("frame")},
                                            {fillerRole, QStringLiteral("filler")},
                                            {passwordTextRole, QStringLiteral("password text")},
                                            {tableCellRole, QStringLiteral("table cell")},
                                            {applicationRole, QStringLiteral("application")},
                                            {entryRole, QStringLiteral("entry")},
                                            {scrollPaneRole, QStringLiteral("scroll pane")},
                                            {documentWebRole, QStringLiteral("document web")}};
    return names.value(role, QStringLiteral("panel"));
}

}  // namespace

// One connection's elements, answered as a toolkit's bridge does.
class EmbeddedTree : public QDBusVirtualObject {
public:
    struct Node {
        explicit Node(uint role, QList<uint> states = atspiStateSet({enabled, showing}))
            : role(role), states(std::move(states)) {}

        uint role;
        QList<uint> states;
        QList<Ref> children;
        Ref parent;
        // What its first child is when asked by index, where the list leaves it out.
        std::optional<Ref> socketChild;
        QString childrenError;
    };

    EmbeddedTree(QDBusConnection connection, std::chrono::milliseconds delay)
        : connection_(std::move(connection)), delay_(delay) {}

    QString service() const { return connection_.baseService(); }
    Ref ref(const QString& path) const { return {service(), QDBusObjectPath(path)}; }

    // Adds a node below `parent` (of this tree), listed among its children.
    void add(const QString& path, const QString& parent, Node node) {
        node.parent = parent.isEmpty() ? Ref{QString(), QDBusObjectPath(nullPath)} : ref(parent);
        if (const auto above = nodes_.find(parent); above != nodes_.end())
            above->children.append(ref(path));
        nodes_.insert(path, std::move(node));
    }
    Node& node(const QString& path) { return *nodes_.find(path); }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        QDBusMessage reply = replyTo(message);
        QTimer::singleShot(delay_,
                           [connection = connection_, reply]() mutable { connection.send(reply); });
        return true;
    }

private:
    // As the engine's bridge does, the pages' roots are listed below the folder that holds
    // them.
    QString introspection(const QString& path) const {
        QString nodes;
        for (auto node = nodes_.cbegin(); node != nodes_.cend(); ++node) {
            if (node.key().section(QLatin1Char('/'), 0, -2) == path)
                nodes += QStringLiteral("<node name=\"%1\"/>")
                             .arg(node.key().section(QLatin1Char('/'), -1));
        }
        return QStringLiteral("<node>%1</node>").arg(nodes);
    }

    QDBusMessage replyTo(const QDBusMessage& message) const {
        if (message.member() == QLatin1String("Introspect"))
            return message.createReply(introspection(message.path()));
        const auto found = nodes_.constFind(message.path());
        if (found == nodes_.cend())
            return message.createErrorReply(
                QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"), message.path());
        const Node& node = *found;
        const QString member = message.member();
        if (member == QLatin1String("GetChildren") && !node.childrenError.isEmpty())
            return message.createErrorReply(node.childrenError, QStringLiteral("cannot list"));
        const std::optional<QVariantList> answer = answerFor(node, message);
        if (!answer)
            return message.createErrorReply(
                QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), member);
        return message.createReply(*answer);
    }

    std::optional<QVariantList> answerFor(const Node& node, const QDBusMessage& message) const {
        const QString member = message.member();
        const QVariantList arguments = message.arguments();
        if (member == QLatin1String("Get")) {
            const QString name = arguments.value(1).toString();
            if (name == QLatin1String("Parent"))
                return QVariantList{
                    QVariant::fromValue(QDBusVariant(QVariant::fromValue(node.parent)))};
            if (name == QLatin1String("ChildCount"))
                return QVariantList{QVariant::fromValue(
                    QDBusVariant(int(node.children.size() + (node.socketChild ? 1 : 0))))};
            if (name == QLatin1String("Name") || name == QLatin1String("Description"))
                return QVariantList{QVariant::fromValue(QDBusVariant(QString()))};
            return std::nullopt;
        }
        if (member == QLatin1String("GetChildren"))
            return QVariantList{QVariant::fromValue(node.children)};
        if (member == QLatin1String("GetChildAtIndex")) {
            const int index = arguments.value(0).toInt();
            Ref child{service(), QDBusObjectPath(nullPath)};
            if (index == 0 && node.socketChild)
                child = *node.socketChild;
            else if (index >= 0 && index < node.children.size())
                child = node.children.at(index);
            return QVariantList{QVariant::fromValue(child)};
        }
        if (member == QLatin1String("GetState"))
            return QVariantList{QVariant::fromValue(node.states)};
        if (member == QLatin1String("GetRole"))
            return QVariantList{node.role};
        if (member == QLatin1String("GetRoleName"))
            return QVariantList{roleName(node.role)};
        if (member == QLatin1String("GetMatches"))
            return QVariantList{
                QVariant::fromValue(matchesBelow(node, asksForFocus(arguments.value(0))))};
        return std::nullopt;
    }

    // Whether a collection rule asks for focused elements (it names states), else for a role.
    static bool asksForFocus(const QVariant& rule) {
        QList<int> states;
        const QDBusArgument argument = rule.value<QDBusArgument>();
        argument.beginStructure();
        argument >> states;
        argument.endStructure();
        return states.value(0) != 0;
    }

    // The first element of this tree below `node` in document order that a rule asks for: a
    // focused one, else a web document.
    QList<Ref> matchesBelow(const Node& node, bool focus) const {
        for (const Ref& child : node.children) {
            const auto found = nodes_.constFind(child.path.path());
            if (found == nodes_.cend())
                continue;
            const bool focusedChild = (found->states.value(0) >> focused) & 1;
            if (focus ? focusedChild : found->role == documentWebRole)
                return {child};
            if (const QList<Ref> below = matchesBelow(*found, focus); !below.isEmpty())
                return below;
        }
        return {};
    }

    QDBusConnection connection_;
    const std::chrono::milliseconds delay_;
    QHash<QString, Node> nodes_;
};

namespace {

QDBusConnection connectToAccessibilityBus(const QString& name) {
    const QDBusMessage address = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
    return QDBusConnection::connectToBus(address.arguments().value(0).toString(), name);
}

using Node = EmbeddedTree::Node;

// The window: its application, its frame, the rows before the branch, then the branch down to
// the socket.
void buildWindow(EmbeddedTree& window, const EmbeddingWindow::Shape& shape) {
    window.add(rootPath, QString(), Node(applicationRole, atspiStateSet({})));
    window.add(framePath, rootPath, Node(frameRole, atspiStateSet({active, enabled, showing})));
    for (int row = 0; row < shape.rowsBefore; ++row)
        window.add(windowBase + QStringLiteral("/row%1").arg(row), framePath, Node(tableCellRole));
    QString parent = framePath;
    for (int level = 1; level < shape.socketDepth; ++level) {
        const QString path = windowBase + QStringLiteral("/level%1").arg(level);
        window.add(path, parent, Node(fillerRole));
        parent = path;
    }
    if (!shape.childrenError.isEmpty())
        window.node(parent).childrenError = shape.childrenError;
}

// The page: its root, then the focused chain down to the field.
QString buildPage(EmbeddedTree& page, const QString& socket, const EmbeddingWindow::Shape& shape,
                  const QString& windowService) {
    const QString root = pageBase + QStringLiteral("/page");
    page.add(root, QString(), Node(fillerRole));
    page.node(root).parent = Ref{windowService, QDBusObjectPath(socket)};
    QString parent = root;
    for (int level = 1; level <= shape.focusDepth; ++level) {
        const bool field = level == shape.focusDepth;
        const uint role = field ? (shape.passwordField ? passwordTextRole : entryRole)
                                : (level == 1 ? scrollPaneRole : documentWebRole);
        const QList<uint> states =
            field ? atspiStateSet({focused, focusable, editable, enabled, showing})
                  : atspiStateSet({focused, focusable, enabled, showing});
        const QString path = pageBase + QStringLiteral("/focus%1").arg(level);
        page.add(path, parent, Node(role, states));
        parent = path;
    }
    return root;
}

}  // namespace

EmbeddingWindow::EmbeddingWindow(const Shape& shape)
    : windowConnection_(QStringLiteral("embedding-window-%1").arg(quintptr(this))),
      pageConnection_(QStringLiteral("embedded-page-%1").arg(quintptr(this))) {
    qDBusRegisterMetaType<Ref>();
    qDBusRegisterMetaType<QList<Ref>>();
    QDBusConnection windowBus = connectToAccessibilityBus(windowConnection_);
    QDBusConnection pageBus = connectToAccessibilityBus(pageConnection_);
    window_ = std::make_unique<EmbeddedTree>(windowBus, shape.replyDelay);
    page_ = std::make_unique<EmbeddedTree>(pageBus, shape.replyDelay);
    buildWindow(*window_, shape);
    const QString socket = shape.socketDepth > 1
                               ? windowBase + QStringLiteral("/level%1").arg(shape.socketDepth - 1)
                               : framePath;
    if (shape.embedsPage) {
        const QString root = buildPage(*page_, socket, shape, window_->service());
        window_->node(socket).socketChild = page_->ref(root);
    }
    ready_ = windowBus.isConnected() && pageBus.isConnected() &&
             windowBus.registerVirtualObject(QStringLiteral("/org/a11y"), window_.get(),
                                             QDBusConnection::SubPath) &&
             pageBus.registerVirtualObject(QStringLiteral("/org/a11y"), page_.get(),
                                           QDBusConnection::SubPath);
}

EmbeddingWindow::~EmbeddingWindow() {
    QDBusConnection::disconnectFromBus(windowConnection_);
    QDBusConnection::disconnectFromBus(pageConnection_);
}

AccessibleRef EmbeddingWindow::frame() const {
    return {window_->service(), framePath};
}

QString EmbeddingWindow::service() const {
    return window_->service();
}
