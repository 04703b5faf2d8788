#pragma once

#include <QObject>
#include <QThreadPool>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "Platform/TextInput/Pasteboard.h"
#include "Platform/TextInput/X11SelectionOwner.h"

// The X11 clipboard and primary selection over connections of our own: what we write is
// handed out by our own selection owner exactly as given (a restore offers the user's
// targets and bytes, nothing more), other owners' writes arrive as XFixes notifications,
// and what they offer on the clipboard is read in the background as it arrives, so that a
// snapshot rarely waits for a large target. As the application quits, what we offer on the
// clipboard goes to the desktop's clipboard manager where one runs.
class X11Pasteboard : public QObject, public Pasteboard {
public:
    // How long one read of a selection may take in all, and how long a snapshot waits on the
    // main thread for a read under way before it gives up (incomplete).
    static constexpr std::chrono::milliseconds readLimit{5000};
    static constexpr std::chrono::milliseconds snapshotWait{500};

    explicit X11Pasteboard(QObject* parent = nullptr);
    ~X11Pasteboard() override;

    QCoro::Task<> prepareToWrite() override { co_return; }
    qint64 changeCount(Selection selection = Selection::clipboard) const override {
        return changeCount_[int(selection)];
    }
    PasteboardSnapshot snapshot(Selection selection = Selection::clipboard) override;
    void setText(const QString& text, Selection selection = Selection::clipboard) override;
    void setTransientText(const QString& text, Selection selection = Selection::clipboard) override;
    std::optional<qint64> textReads(Selection selection = Selection::clipboard) const override;
    void restore(const PasteboardSnapshot& snapshot,
                 Selection selection = Selection::clipboard) override;

    // Asks the desktop's clipboard manager to keep what we offer on the clipboard once we are
    // gone; true when it took it. Runs by itself as the application quits.
    bool handOverToClipboardManager();

private:
    struct Contents {
        qint64 changeCount = 0;
        PasteboardSnapshot snapshot;
    };
    // A read of a selection on a worker, of its contents as of `changeCount`.
    struct Read {
        qint64 changeCount = 0;
        std::mutex lock;
        std::condition_variable done;
        std::optional<PasteboardSnapshot> result;
    };

    // `text` when the contents are a text write, whose reads are counted.
    void offer(Selection selection, const PasteboardSnapshot& contents, bool text);
    void ownedElsewhere(Selection selection);
    // Runs on the owner's thread.
    void served(Selection selection, const QByteArray& target);
    void readInBackground(Selection selection);
    void readFinished(Selection selection);

    qint64 changeCount_[2] = {0, 0};
    std::atomic<qint64> textReads_[2] = {0, 0};
    // What each selection holds as of its change count, when known.
    std::optional<Contents> known_[2];
    std::atomic<bool> offersText_[2] = {false, false};
    // The latest read of each selection; one at a time, and one more once it ends where the
    // selection changed meanwhile.
    std::shared_ptr<Read> reading_[2];
    bool readAgain_[2] = {false, false};
    QThreadPool readers_;
    // Readable once we are going: a read in flight then ends at once rather than holding
    // the quit up behind an owner that never answers.
    int abandonReads_ = -1;
    X11SelectionOwner owner_;
};
