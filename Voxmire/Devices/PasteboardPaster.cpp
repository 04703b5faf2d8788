#include "Devices/PasteboardPaster.h"

#include "Platform/Log.h"
#include "Support/Text.h"

PasteboardPaster::PasteboardPaster(Pasteboard& pasteboard, KeySynth& keys, Clock& clock,
                                   Pasteboard::Selection selection, QObject* parent)
    : QObject(parent), pasteboard_(pasteboard), keys_(keys), clock_(clock), selection_(selection) {
    taken_.set();
}

void PasteboardPaster::pasteViaPasteboard(const QString& text, KeySynth::Chord chord) {
    const qint64 mine = ++pasteGeneration_;
    // While an earlier paste waits to restore and nobody wrote since its write, the
    // pending snapshot still holds the user's own contents, not an earlier dictation.
    if (pasteDepth_ == 0 || pasteboard_.changeCount(selection_) != lastPasteChangeCount_) {
        pendingPasteSnapshot_ = pasteboard_.snapshot(selection_);
        if (!pendingPasteSnapshot_->complete)
            qCInfo(lcInject).noquote()
                << QStringLiteral(
                       "[inject-paste] clipboard could not be copied whole in time — "
                       "pasting without putting it back (gen=%1)")
                       .arg(mine);
    }
    ++pasteDepth_;

    pasteboard_.setTransientText(text, selection_);
    const qint64 myChange = pasteboard_.changeCount(selection_);
    const std::optional<qint64> readsAtWrite = pasteboard_.textReads(selection_);
    lastPasteChangeCount_ = myChange;
    qCInfo(lcInject).noquote() << QStringLiteral(
                                      "[inject-paste] pasteboard set, %1ch, gen=%2 change=%3")
                                      .arg(Text::graphemeCount(text))
                                      .arg(mine)
                                      .arg(myChange);

    const QString chordName = KeySynth::chordName(chord);
    if (keys_.post(chord))
        qCInfo(lcInject).noquote()
            << QStringLiteral("[inject-paste] %1 keystroke posted").arg(chordName);
    else
        qCWarning(lcInject).noquote()
            << QStringLiteral("[inject-paste] %1 keystroke could not be sent").arg(chordName);

    taken_ = SharedResult<void>();
    settleWhenTaken(taken_, readsAtWrite, Clock::Duration::zero());
    clock_.schedule(restoreDelay, this, [this, mine, myChange, readsAtWrite] {
        restoreOnceRead(mine, myChange, readsAtWrite, restoreDelay);
    });
    qCDebug(lcInject).noquote()
        << QStringLiteral("paste complete (restore detached, gen=%1)").arg(mine);
}

QCoro::Task<> PasteboardPaster::whenTaken() const {
    return taken_.value();
}

void PasteboardPaster::settleWhenTaken(SharedResult<void> taken, std::optional<qint64> readsAtWrite,
                                       Clock::Duration waited) {
    const bool unread = readsAtWrite && pasteboard_.textReads(selection_) == readsAtWrite;
    if (!unread || waited >= restoreDelay) {
        taken.set();
        return;
    }
    clock_.schedule(takenPoll, this, [this, taken, readsAtWrite, waited] {
        settleWhenTaken(taken, readsAtWrite, waited + takenPoll);
    });
}

void PasteboardPaster::restoreOnceRead(qint64 mine, qint64 myChange,
                                       std::optional<qint64> readsAtWrite, Clock::Duration waited) {
    const bool stillOurs =
        pasteGeneration_ == mine && pasteboard_.changeCount(selection_) == myChange;
    const bool unread = readsAtWrite && pasteboard_.textReads(selection_) == readsAtWrite;
    if (stillOurs && unread && waited < readWaitLimit) {
        clock_.schedule(readPoll, this, [this, mine, myChange, readsAtWrite, waited] {
            restoreOnceRead(mine, myChange, readsAtWrite, waited + readPoll);
        });
        return;
    }
    restoreAfterPaste(mine, myChange);
}

void PasteboardPaster::restoreAfterPaste(qint64 mine, qint64 myChange) {
    pasteDepth_ = std::max<qint64>(pasteDepth_ - 1, 0);
    if (pasteDepth_ > 0) {
        qCInfo(lcInject).noquote()
            << QStringLiteral(
                   "[inject-paste] (detached) not the outermost paste — leaving the "
                   "restore to it (gen=%1, depth=%2)")
                   .arg(mine)
                   .arg(pasteDepth_);
        return;
    }
    const std::optional<PasteboardSnapshot> snapshot =
        std::exchange(pendingPasteSnapshot_, std::nullopt);
    if (pasteGeneration_ != mine) {
        qCInfo(lcInject).noquote()
            << QStringLiteral(
                   "[inject-paste] (detached) skipping restore — newer paste in "
                   "flight (mine=%1, current=%2)")
                   .arg(mine)
                   .arg(pasteGeneration_);
        return;
    }
    const qint64 current = pasteboard_.changeCount(selection_);
    if (current != myChange) {
        qCInfo(lcInject).noquote()
            << QStringLiteral(
                   "[inject-paste] (detached) skipping restore — pasteboard changed "
                   "since our write (mine=%1, current=%2)")
                   .arg(myChange)
                   .arg(current);
        return;
    }
    if (snapshot && !snapshot->complete) {
        // Nothing to put back, and the text must not stay where the user's contents were.
        pasteboard_.restore(PasteboardSnapshot{}, selection_);
        qCInfo(lcInject).noquote()
            << QStringLiteral(
                   "[inject-paste] (detached) clipboard emptied — the clipboard was "
                   "not copied whole (gen=%1)")
                   .arg(mine);
        return;
    }
    if (snapshot)
        pasteboard_.restore(*snapshot, selection_);
    qCInfo(lcInject).noquote()
        << QStringLiteral("[inject-paste] (detached) clipboard restored after 150ms (gen=%1)")
               .arg(mine);
}
