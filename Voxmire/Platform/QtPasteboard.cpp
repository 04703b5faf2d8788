#include "QtPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

#include <xcb/xcb.h>

namespace {

// How long a write waits for the server time to come back before it goes ahead anyway.
constexpr std::chrono::milliseconds timeRefreshLimit{250};

xcb_connection_t* qtX11Connection() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

QClipboard::Mode modeOf(Pasteboard::Selection selection) {
    return selection == Pasteboard::Selection::primary ? QClipboard::Selection
                                                       : QClipboard::Clipboard;
}

// Plain text that counts the reads of other programs: Qt hands the clipboard's data to a
// requestor through retrieveData().
class CountedText final : public QMimeData {
public:
    CountedText(const QString& text, std::function<void()> onRead) : onRead_(std::move(onRead)) {
        setText(text);
    }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
        onRead_();
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    std::function<void()> onRead_;
};

xcb_window_t rootWindow(xcb_connection_t* connection) {
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

}  // namespace

QtPasteboard::QtPasteboard(QObject* parent) : QObject(parent) {
    if (xcb_connection_t* connection = qtX11Connection()) {
        const char* name = "_VOXMIRE_CLIPBOARD_TIME";
        const auto cookie = xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name);
        if (auto* reply = xcb_intern_atom_reply(connection, cookie, nullptr)) {
            timeAtom_ = reply->atom;
            free(reply);
            qApp->installNativeEventFilter(this);
        }
    }
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this,
            [this](QClipboard::Mode mode) {
                // Our own writes were counted when they were made.
                const QClipboard* clipboard = QGuiApplication::clipboard();
                if (writing_)
                    return;
                if (mode == QClipboard::Clipboard && !clipboard->ownsClipboard())
                    ++changeCount_[int(Selection::clipboard)];
                else if (mode == QClipboard::Selection && !clipboard->ownsSelection())
                    ++changeCount_[int(Selection::primary)];
            });
}

QtPasteboard::~QtPasteboard() {
    if (timeAtom_ != 0)
        qApp->removeNativeEventFilter(this);
}

// On X11 a new selection owner must name a server time later than the current owner's,
// and Qt names the time of the last event it handled, which in a tray application can be
// long ago. A property change on the root window brings Qt an event with the present time.
QCoro::Task<> QtPasteboard::prepareToWrite() {
    xcb_connection_t* connection = qtX11Connection();
    if (!connection || timeAtom_ == 0)
        co_return;
    auto refreshed = std::make_shared<ResumeOnce<bool>>();
    timeRefreshed_ = refreshed;
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, rootWindow(connection), timeAtom_,
                        XCB_ATOM_INTEGER, 32, 0, nullptr);
    xcb_flush(connection);
    QTimer::singleShot(timeRefreshLimit, this, [refreshed] { refreshed->resume(false); });
    co_await *refreshed;
}

bool QtPasteboard::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (!timeRefreshed_ || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY ||
        static_cast<const xcb_property_notify_event_t*>(message)->atom != timeAtom_)
        return false;
    // Qt takes the event's time once the filters have passed it on.
    Async::post([refreshed = std::exchange(timeRefreshed_, nullptr)] { refreshed->resume(true); });
    return false;
}

PasteboardSnapshot QtPasteboard::snapshot(Selection selection) const {
    PasteboardSnapshot snapshot;
    const QMimeData* contents = QGuiApplication::clipboard()->mimeData(modeOf(selection));
    if (!contents || contents->formats().isEmpty())
        return snapshot;
    PasteboardSnapshot::Item item;
    for (const QString& format : contents->formats()) {
        const QByteArray data = contents->data(format);
        if (!data.isEmpty())
            item.append({format, data});
    }
    snapshot.items.append(item);
    return snapshot;
}

void QtPasteboard::setText(const QString& text, Selection selection) {
    writing_ = true;
    QPointer<QtPasteboard> self(this);
    const auto onRead = [self, selection] {
        if (self)
            ++self->textReads_[int(selection)];
    };
    QGuiApplication::clipboard()->setMimeData(new CountedText(text, onRead), modeOf(selection));
    writing_ = false;
    ++changeCount_[int(selection)];
}

std::optional<qint64> QtPasteboard::textReads(Selection selection) const {
    return textReads_[int(selection)];
}

void QtPasteboard::restore(const PasteboardSnapshot& snapshot, Selection selection) {
    writing_ = true;
    // The X11 clipboard holds a single item.
    if (snapshot.items.isEmpty() || snapshot.items.first().isEmpty()) {
        QGuiApplication::clipboard()->clear(modeOf(selection));
    } else {
        auto* contents = new QMimeData;
        for (const auto& representation : snapshot.items.first())
            contents->setData(representation.type, representation.data);
        QGuiApplication::clipboard()->setMimeData(contents, modeOf(selection));
    }
    writing_ = false;
    ++changeCount_[int(selection)];
}
