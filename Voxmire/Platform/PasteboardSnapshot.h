#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Copies of everything a clipboard held: its items, each with every format that had data,
// in their original order.
struct PasteboardSnapshot {
    struct Representation {
        QString type;
        QByteArray data;
        bool operator==(const Representation&) const = default;
    };
    using Item = QList<Representation>;

    QList<Item> items;

    bool operator==(const PasteboardSnapshot&) const = default;
};
