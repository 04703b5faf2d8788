#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include "PasteboardSnapshot.h"

// The clipboard, confined to the main thread.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // Grows with every change of the contents: at once for writes made here, and when the
    // notification arrives for writes by other owners.
    virtual qint64 changeCount() const = 0;
    virtual PasteboardSnapshot snapshot() const = 0;
    // Readies the writes that follow it without a suspension in between, so that they take
    // the clipboard over from whoever owns it now.
    virtual QCoro::Task<> prepareToWrite() = 0;
    // Replaces the contents with plain text.
    virtual void setText(const QString& text) = 0;
    // Replaces the contents with the snapshot's; an empty snapshot leaves the clipboard empty.
    virtual void restore(const PasteboardSnapshot& snapshot) = 0;

    // Takes the clipboard over and puts plain text on it.
    QCoro::Task<> writeText(QString text) {
        co_await prepareToWrite();
        setText(text);
    }
};
