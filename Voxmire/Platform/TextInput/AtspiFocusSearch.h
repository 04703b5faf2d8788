#pragma once

#include <memory>

#include <qcoro/qcorotask.h>

#include "Platform/TextInput/Accessibility.h"
#include "Platform/TextInput/AtspiFocusOwner.h"

class AtspiBus;

// Where the keyboard focus lies in the windows of the application that owns the active one,
// asked of the application itself. What its tree embeds from another connection (a web
// engine's page, shown by a process of its own that joins the bus itself) is part of it: the
// focus is looked for there too, and a page that cannot be read leaves the focus unknown.
class AtspiFocusSearch {
public:
    // The focused element in the owner's active window, else anywhere in its application. An
    // owner whose windows show none (a terminal's canvas) is judged by its window alone.
    static QCoro::Task<FocusLookup> inOwner(std::shared_ptr<AtspiBus> bus, FocusOwner owner,
                                            Accessibility::Detail detail);
    // What the element shows of itself, as a lookup that found it.
    static QCoro::Task<FocusLookup> describe(std::shared_ptr<AtspiBus> bus, AccessibleRef element,
                                             quint64 states, Accessibility::Detail detail);
};
