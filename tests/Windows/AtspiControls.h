#pragma once

#include <QString>
#include <QStringList>

// The controls of this process's windows as a screen reader sees them over AT-SPI: each
// as "role: name". Read on a thread of its own while the event loop answers the reader.
struct AtspiControls {
    QStringList named;
    QStringList unnamed;  // role and the path of parent names
};

AtspiControls readAtspiControls();
