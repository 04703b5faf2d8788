#pragma once

#include <QObject>
#include <optional>

#include "Platform/TextInput/KeySynth.h"
#include "Platform/TextInput/Pasteboard.h"
#include "Support/Async.h"
#include "Support/Clock.h"

// Types text by borrowing the clipboard: puts the text there, sends the paste chord and,
// a moment later, puts back what the clipboard held before, unless someone wrote to the
// clipboard in the meantime. Where the clipboard tells when the target has read the text, a
// target slower than the moment gets until it has read it (within a limit), so its paste
// never finds the user's old contents instead. Overlapping pastes share one snapshot of the user's
// own contents and only the last of them restores it. Contents that could not be copied
// whole (too large, or too slow to come) are not put back: the paste goes ahead, and once
// the target has read the text the clipboard is left empty. One paster borrows one selection (the
// clipboard, or the primary selection). Main thread only.
class PasteboardPaster : public QObject {
public:
    static constexpr Clock::Duration restoreDelay{150};
    // How often an unread paste looks again, and how long after the paste it restores anyway.
    static constexpr Clock::Duration readPoll{25};
    static constexpr Clock::Duration readWaitLimit{2000};

    PasteboardPaster(Pasteboard& pasteboard, KeySynth& keys, Clock& clock,
                     Pasteboard::Selection selection = Pasteboard::Selection::clipboard,
                     QObject* parent = nullptr);

    // How often a paste looks whether its target has taken the text yet.
    static constexpr Clock::Duration takenPoll{2};

    // Returns once the chord has been sent; the restore follows by itself.
    void pasteViaPasteboard(const QString& text, KeySynth::Chord chord);
    // Resumes once the target has read the latest paste's text from the clipboard, or when
    // it cannot be told (or the target does not read it) by the restore delay: work that
    // follows a paste waits for it so that it never holds up the transfer.
    QCoro::Task<> whenTaken() const;

private:
    void restoreOnceRead(qint64 mine, qint64 myChange, std::optional<qint64> readsAtWrite,
                         Clock::Duration waited);
    void restoreAfterPaste(qint64 mine, qint64 myChange);
    void settleWhenTaken(SharedResult<void> taken, std::optional<qint64> readsAtWrite,
                         Clock::Duration waited);

    Pasteboard& pasteboard_;
    KeySynth& keys_;
    Clock& clock_;
    const Pasteboard::Selection selection_;
    qint64 pasteGeneration_ = 0;
    qint64 pasteDepth_ = 0;
    qint64 lastPasteChangeCount_ = -1;
    std::optional<PasteboardSnapshot> pendingPasteSnapshot_;
    SharedResult<void> taken_;
};
