#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <memory>

#include "Pasteboard.h"
#include "Support/Async.h"

// The clipboard through QClipboard. Other owners' writes arrive as its change signal,
// which on X11 comes from XFixes selection-owner notifications.
class QtPasteboard : public QObject, public Pasteboard, private QAbstractNativeEventFilter {
public:
    explicit QtPasteboard(QObject* parent = nullptr);
    ~QtPasteboard() override;

    QCoro::Task<> prepareToWrite() override;
    qint64 changeCount(Selection selection = Selection::clipboard) const override {
        return changeCount_[int(selection)];
    }
    PasteboardSnapshot snapshot(Selection selection = Selection::clipboard) const override;
    void setText(const QString& text, Selection selection = Selection::clipboard) override;
    std::optional<qint64> textReads(Selection selection = Selection::clipboard) const override;
    void restore(const PasteboardSnapshot& snapshot,
                 Selection selection = Selection::clipboard) override;

private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    qint64 changeCount_[2] = {0, 0};
    qint64 textReads_[2] = {0, 0};
    bool writing_ = false;
    quint32 timeAtom_ = 0;
    std::shared_ptr<ResumeOnce<bool>> timeRefreshed_;
};
