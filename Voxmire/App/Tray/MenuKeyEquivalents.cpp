/*
 * Looks at key presses sent to the menu and consumes the first exact match with an enabled item's
 * shortcut; other events pass on to QMenu.
 */
#include "App/Tray/MenuKeyEquivalents.h"

#include <QKeyEvent>
#include <QMenu>

MenuKeyEquivalents::MenuKeyEquivalents(QMenu& menu) : QObject(&menu), menu_(menu) {
    menu.installEventFilter(this);
}

bool MenuKeyEquivalents::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &menu_ || event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::ShiftModifier)
        return false;  // plain keys move through the menu and pick items by letter
    const QKeySequence pressed(key->keyCombination());
    for (QAction* action : menu_.actions()) {
        if (!action->isEnabled() || action->shortcut().isEmpty() ||
            action->shortcut().matches(pressed) != QKeySequence::ExactMatch)
            continue;
        // Hidden before the trigger, so that the action starts without an open popup holding the
        // keyboard it may need.
        menu_.hide();
        action->trigger();
        return true;
    }
    return false;
}
