#pragma once

#include <QObject>

class QMenu;

// Makes the key equivalents of a menu's items work while the menu is open: an open popup
// menu takes the keyboard, and Qt matches item shortcuts only in a window's own context.
// A key that names an enabled item closes the menu and triggers the item. Not a global
// shortcut: with the menu closed the keys belong to the focused application.
class MenuKeyEquivalents : public QObject {
public:
    explicit MenuKeyEquivalents(QMenu& menu);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMenu& menu_;
};
