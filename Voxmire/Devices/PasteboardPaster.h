#pragma once

#include <QObject>
#include <optional>

#include "Platform/KeySynth.h"
#include "Platform/Pasteboard.h"
#include "Support/Clock.h"

// Types text by borrowing the clipboard: puts the text there, sends the paste chord and,
// a moment later, puts back what the clipboard held before, unless someone wrote to the
// clipboard in the meantime. Overlapping pastes share one snapshot of the user's own
// contents and only the last of them restores it. One paster borrows one selection (the
// clipboard, or the primary selection). Main thread only.
class PasteboardPaster : public QObject {
public:
    static constexpr Clock::Duration restoreDelay{150};

    PasteboardPaster(Pasteboard& pasteboard, KeySynth& keys, Clock& clock,
                     Pasteboard::Selection selection = Pasteboard::Selection::clipboard,
                     QObject* parent = nullptr);

    // Returns once the chord has been sent; the restore follows by itself.
    void pasteViaPasteboard(const QString& text, KeySynth::Chord chord);

private:
    void restoreAfterPaste(qint64 mine, qint64 myChange);

    Pasteboard& pasteboard_;
    KeySynth& keys_;
    Clock& clock_;
    const Pasteboard::Selection selection_;
    qint64 pasteGeneration_ = 0;
    qint64 pasteDepth_ = 0;
    qint64 lastPasteChangeCount_ = -1;
    std::optional<PasteboardSnapshot> pendingPasteSnapshot_;
};
