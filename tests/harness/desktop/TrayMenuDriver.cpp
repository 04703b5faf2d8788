#include "harness/desktop/TrayMenuDriver.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDateTime>
#include <algorithm>

#include "harness/TestSupport.h"

namespace TrayMenuDriver {

namespace {

const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

// A dbusmenu label as shown: "_" marks the next character as the mnemonic, "__" is one "_".
// (Qt sends a title's first "&" as that mark: a menu title's "&&" arrives as "_&".)
QString shownLabel(const QString& label) {
    QString shown;
    for (qsizetype i = 0; i < label.size(); ++i) {
        if (label[i] != u'_')
            shown += label[i];
        else if (i + 1 < label.size() && label[i + 1] == u'_')
            shown += label[++i];
    }
    return shown;
}

MenuNode readNode(const QDBusArgument& argument) {
    MenuNode node;
    QVariantMap properties;
    argument.beginStructure();
    argument >> node.id >> properties;
    node.label = shownLabel(properties.value(QStringLiteral("label")).toString());
    node.enabled = properties.value(QStringLiteral("enabled"), true).toBool();
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        node.children << readNode(child.variant().value<QDBusArgument>());
    }
    argument.endArray();
    argument.endStructure();
    return node;
}

void collectMenuItems(const MenuNode& node, QMap<QString, int>& items) {
    items.insert(node.label, node.id);
    for (const MenuNode& child : node.children)
        collectMenuItems(child, items);
}

}  // namespace

const MenuNode* MenuNode::child(const QString& part) const {
    for (const MenuNode& candidate : children)
        if (candidate.label.contains(part))
            return &candidate;
    return nullptr;
}

bool MenuNode::shows(const QString& part) const {
    return label.contains(part) ||
           std::any_of(children.begin(), children.end(),
                       [&](const MenuNode& candidate) { return candidate.shows(part); });
}

QList<int> MenuNode::ids() const {
    QList<int> all{id};
    for (const MenuNode& candidate : children)
        all << candidate.ids();
    return all;
}

QDBusMessage callServingEvents(const QDBusConnection& bus, const QDBusMessage& call) {
    QDBusPendingCall pending = bus.asyncCall(call);
    TestSupport::spinUntil([&] { return pending.isFinished(); }, std::chrono::seconds(30));
    return pending.reply();
}

QVariant itemProperty(const QDBusConnection& bus, const QString& service, const QString& name) {
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, QStringLiteral("/StatusNotifierItem"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << name;
    const QDBusMessage reply = callServingEvents(bus, get);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

QString menuPath(const QDBusConnection& bus, const QString& service) {
    return itemProperty(bus, service, QStringLiteral("Menu")).value<QDBusObjectPath>().path();
}

MenuNode layout(const QDBusConnection& bus, const QString& service, const QString& menuPath,
                int parent) {
    QDBusMessage getLayout = QDBusMessage::createMethodCall(service, menuPath, kMenuInterface,
                                                            QStringLiteral("GetLayout"));
    getLayout << parent << -1 << QStringList();
    const QDBusMessage reply = callServingEvents(bus, getLayout);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return MenuNode{-1, {}, false, {}};
    return readNode(reply.arguments().at(1).value<QDBusArgument>());
}

QMap<QString, int> menuItems(const QDBusConnection& bus, const QString& service,
                             const QString& menuPath) {
    QMap<QString, int> items;
    const MenuNode root = layout(bus, service, menuPath);
    if (root.id != -1)
        collectMenuItems(root, items);
    return items;
}

void openSubmenu(const QDBusConnection& bus, const QString& service, const QString& menuPath,
                 int id) {
    QDBusMessage aboutToShow = QDBusMessage::createMethodCall(service, menuPath, kMenuInterface,
                                                              QStringLiteral("AboutToShow"));
    aboutToShow << id;
    callServingEvents(bus, aboutToShow);
    QDBusMessage opened =
        QDBusMessage::createMethodCall(service, menuPath, kMenuInterface, QStringLiteral("Event"));
    opened << id << QStringLiteral("opened") << QVariant::fromValue(QDBusVariant(0))
           << uint(QDateTime::currentSecsSinceEpoch());
    callServingEvents(bus, opened);
}

QMap<QString, int> waitForItem(const QDBusConnection& bus, const QString& service,
                               const QString& menuPath, const QString& label,
                               std::chrono::milliseconds timeout) {
    QMap<QString, int> items;
    TestSupport::spinUntil(
        [&] {
            items = menuItems(bus, service, menuPath);
            return items.contains(label);
        },
        timeout);
    return items;
}

void clickMenuItem(const QDBusConnection& bus, const QString& service, const QString& menuPath,
                   int id) {
    QDBusMessage event =
        QDBusMessage::createMethodCall(service, menuPath, kMenuInterface, QStringLiteral("Event"));
    event << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0))
          << uint(QDateTime::currentSecsSinceEpoch());
    bus.call(event, QDBus::NoBlock);
}

bool clickMenuItem(const QDBusConnection& bus, const QString& service, const QString& menuPath,
                   const QString& label) {
    const QMap<QString, int> items = menuItems(bus, service, menuPath);
    if (!items.contains(label))
        return false;
    clickMenuItem(bus, service, menuPath, items.value(label));
    return true;
}

}  // namespace TrayMenuDriver
