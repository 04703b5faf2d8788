#pragma once

#include <QList>
#include <QString>
#include <memory>

#include <qcoro/qcorotask.h>

#include "Platform/TextInput/Accessibility.h"

class AtspiBus;

// The pages a window embeds from other connections to the accessibility bus: a web engine
// that shows its pages from a process of its own (WebKitGTK) has that process join the bus
// itself, and the window's socket names the page as its child. Only the window's own
// application can name a page there, so no other client can pass for one.
class AtspiEmbeddedPages {
public:
    struct Found {
        // False where they could not all be found: the window may embed a page anywhere
        // then.
        bool finished = true;
        QString why;
        QList<AccessibleRef> roots;
    };

    // Through the window's own elements, breadth first, where the window is small enough to
    // search in full; else through the pages the connections on the bus serve, each kept
    // where the window names it as a socket's child.
    static QCoro::Task<Found> of(std::shared_ptr<AtspiBus> bus, AccessibleRef window);
};
