#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>
#include <chrono>

// The tray icon of a running application as the desktop's tray host sees it: its
// StatusNotifierItem properties and its exported menu (com.canonical.dbusmenu).
namespace TrayMenuDriver {

// Calls without blocking the event loop: the application may call back into the tray
// host of this process while it answers.
QDBusMessage callServingEvents(const QDBusConnection& bus, const QDBusMessage& call);

QVariant itemProperty(const QDBusConnection& bus, const QString& service, const QString& name);

// The object path of the item's menu.
QString menuPath(const QDBusConnection& bus, const QString& service);

// One item of the menu's layout with the items of its submenu. The label is the text a tray
// host shows: without the underscore that marks a mnemonic.
struct MenuNode {
    int id = 0;
    QString label;
    bool enabled = true;
    QList<MenuNode> children;

    // The first child whose label holds `part`; none when no child's does.
    const MenuNode* child(const QString& part) const;
    // Whether a label at or below this item holds `part`.
    bool shows(const QString& part) const;
    // Every id at and below this item.
    QList<int> ids() const;
};

// The layout below the item `parent` (0: the whole menu); an empty node with id -1 when the
// menu has no such item.
MenuNode layout(const QDBusConnection& bus, const QString& service, const QString& menuPath,
                int parent = 0);

// What a tray host says as the submenu of `id` is about to open (the pointer or the keyboard
// reached it): AboutToShow, then the "opened" event.
void openSubmenu(const QDBusConnection& bus, const QString& service, const QString& menuPath,
                 int id);

// The menu items, label → id, all levels.
QMap<QString, int> menuItems(const QDBusConnection& bus, const QString& service,
                             const QString& menuPath);

// The menu items once one is labelled `label`; the last ones read when none is within the
// timeout.
QMap<QString, int> waitForItem(const QDBusConnection& bus, const QString& service,
                               const QString& menuPath, const QString& label,
                               std::chrono::milliseconds timeout);

void clickMenuItem(const QDBusConnection& bus, const QString& service, const QString& menuPath,
                   int id);
// Clicks the item labelled `label`, looked up in the layout right before the click, as a tray
// host clicks what it shows; false when the menu has no such item.
bool clickMenuItem(const QDBusConnection& bus, const QString& service, const QString& menuPath,
                   const QString& label);

}  // namespace TrayMenuDriver
