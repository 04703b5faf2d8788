#include "Platform/TextInput/X11Pasteboard.h"

#include <sys/eventfd.h>
#include <unistd.h>
#include <QCoreApplication>
#include <tuple>

#include "Platform/Log.h"
#include "Platform/TextInput/X11SelectionReader.h"

namespace {

using Selection = Pasteboard::Selection;

// How long quitting waits for the clipboard manager.
constexpr std::chrono::milliseconds handOverLimit{2000};

const QByteArray secretHint = QByteArrayLiteral("x-kde-passwordManagerHint");

QByteArray selectionName(Selection selection) {
    return selection == Selection::primary ? QByteArrayLiteral("PRIMARY")
                                           : QByteArrayLiteral("CLIPBOARD");
}

// The targets that carry the text of a text write.
const QList<QByteArray>& textTargets() {
    static const QList<QByteArray> targets{"UTF8_STRING", "text/plain;charset=utf-8", "text/plain",
                                           "STRING"};
    return targets;
}

// Plain text as X11 programs ask for it; "STRING" is Latin-1.
PasteboardSnapshot textContents(const QString& text, bool transient) {
    PasteboardSnapshot::Item item{{.type = QStringLiteral("TARGETS")},
                                  {.type = QStringLiteral("TIMESTAMP")},
                                  {.type = QStringLiteral("MULTIPLE")}};
    for (const QByteArray& target : textTargets()) {
        const bool latin1 = target == "STRING";
        item.append({.type = QString::fromLatin1(target),
                     .data = latin1 ? text.toLatin1() : text.toUtf8(),
                     .encoding = QString::fromLatin1(latin1                    ? "STRING"
                                                     : target == "UTF8_STRING" ? "UTF8_STRING"
                                                                               : target)});
    }
    // Password managers mark what they copy this way; clipboard history managers honour it.
    if (transient)
        item.append({.type = QString::fromLatin1(secretHint),
                     .data = QByteArrayLiteral("secret"),
                     .encoding = QString::fromLatin1(secretHint)});
    return {.items = {item}};
}

}  // namespace

X11Pasteboard::X11Pasteboard(QObject* parent)
    : QObject(parent),
      abandonReads_(eventfd(0, EFD_CLOEXEC)),
      owner_({"CLIPBOARD", "PRIMARY"},
             {.ownedElsewhere =
                  [this](const QByteArray& selection) {
                      const Selection which =
                          selection == "PRIMARY" ? Selection::primary : Selection::clipboard;
                      QMetaObject::invokeMethod(this, [this, which] { ownedElsewhere(which); });
                  },
              // On our owner's thread, before the reader gets the text.
              .served =
                  [this](const QByteArray& selection, const QByteArray& target) {
                      served(selection == "PRIMARY" ? Selection::primary : Selection::clipboard,
                             target);
                  }}) {
    readers_.setMaxThreadCount(2);
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this,
                &X11Pasteboard::handOverToClipboardManager);
    readInBackground(Selection::clipboard);
}

X11Pasteboard::~X11Pasteboard() {
    if (abandonReads_ >= 0)
        std::ignore = eventfd_write(abandonReads_, 1);
    readers_.waitForDone();
    if (abandonReads_ >= 0)
        close(abandonReads_);
}

// The contents as known, or as read by now: a read of these very contents under way gets
// a short while to end.
PasteboardSnapshot X11Pasteboard::snapshot(Selection selection) {
    const qint64 change = changeCount_[int(selection)];
    if (const auto& known = known_[int(selection)]; known && known->changeCount == change)
        return known->snapshot;
    if (!reading_[int(selection)] || reading_[int(selection)]->changeCount != change)
        readInBackground(selection);
    const std::shared_ptr<Read> read = reading_[int(selection)];
    std::unique_lock guard(read->lock);
    if (read->changeCount != change ||
        !read->done.wait_for(guard, snapshotWait, [&] { return read->result.has_value(); })) {
        qCInfo(lcInject).noquote()
            << QStringLiteral("%1 not read within %2 ms: the snapshot goes without it")
                   .arg(QString::fromLatin1(selectionName(selection)))
                   .arg(snapshotWait.count());
        return {.complete = false};
    }
    return *read->result;
}

void X11Pasteboard::setText(const QString& text, Selection selection) {
    offer(selection, textContents(text, false), true);
}

void X11Pasteboard::setTransientText(const QString& text, Selection selection) {
    offer(selection, textContents(text, true), true);
}

std::optional<qint64> X11Pasteboard::textReads(Selection selection) const {
    return textReads_[int(selection)];
}

// The X11 selections hold a single item.
void X11Pasteboard::restore(const PasteboardSnapshot& snapshot, Selection selection) {
    offer(selection,
          snapshot.items.isEmpty() ? PasteboardSnapshot{}
                                   : PasteboardSnapshot{.items = {snapshot.items.first()}},
          false);
}

bool X11Pasteboard::handOverToClipboardManager() {
    if (!owner_.owns("CLIPBOARD"))
        return false;
    const bool kept = owner_.handOverToManager(handOverLimit);
    if (kept)
        qCInfo(lcInject) << "clipboard handed over to the clipboard manager";
    else
        qCInfo(lcInject) << "no clipboard manager took the clipboard: it empties as we quit";
    return kept;
}

void X11Pasteboard::offer(Selection selection, const PasteboardSnapshot& contents, bool text) {
    offersText_[int(selection)] = text;
    owner_.offer(selectionName(selection),
                 contents.items.isEmpty() ? PasteboardSnapshot::Item{} : contents.items.first());
    known_[int(selection)] = Contents{++changeCount_[int(selection)], contents};
    // What we offer is known whole, however the snapshot it came from was taken.
    known_[int(selection)]->snapshot.complete = true;
}

void X11Pasteboard::ownedElsewhere(Selection selection) {
    ++changeCount_[int(selection)];
    offersText_[int(selection)] = false;
    if (selection == Selection::clipboard)
        readInBackground(selection);
}

void X11Pasteboard::served(Selection selection, const QByteArray& target) {
    if (offersText_[int(selection)] && textTargets().contains(target))
        ++textReads_[int(selection)];
}

// One read of a selection at a time; changes during a read ask for one more once it ends. A
// read that a change overtook is dropped.
void X11Pasteboard::readInBackground(Selection selection) {
    if (reading_[int(selection)]) {
        readAgain_[int(selection)] = true;
        return;
    }
    auto read = std::make_shared<Read>();
    read->changeCount = changeCount_[int(selection)];
    reading_[int(selection)] = read;
    readers_.start([this, selection, read] {
        PasteboardSnapshot contents =
            X11SelectionReader(abandonReads_).read(selectionName(selection), readLimit);
        {
            std::lock_guard guard(read->lock);
            read->result = std::move(contents);
        }
        read->done.notify_all();
        QMetaObject::invokeMethod(this, [this, selection] { readFinished(selection); });
    });
}

void X11Pasteboard::readFinished(Selection selection) {
    const std::shared_ptr<Read> read = std::exchange(reading_[int(selection)], nullptr);
    if (read->changeCount == changeCount_[int(selection)])
        known_[int(selection)] = Contents{read->changeCount, *read->result};
    if (std::exchange(readAgain_[int(selection)], false))
        readInBackground(selection);
}
