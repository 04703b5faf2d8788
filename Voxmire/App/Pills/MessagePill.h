#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

#include "App/Pills/FloatingPanel.h"
#include "App/Pills/MessagePillView.h"

class Clock;

// What the message pills share: a floating card near the bottom centre of the screen under
// the pointer, just above the recording pill's place, sized to its text (at most 0.6 of
// the screen wide), that fades in, hides itself after a while and fades out.
class MessagePill : public QObject {
    Q_OBJECT
public:
    ~MessagePill() override;

    FloatingPanel* panel() const { return panel_; }
    MessagePillView* contentView() const { return contentView_; }

    // The panel's size for `text` on a screen `screenWidth` wide.
    static QSize sizeFor(const QString& text, int screenWidth);
    // The panel's frame for `text` on `screen`.
    static QRect frameFor(const QString& text, const QScreen& screen);

protected:
    MessagePill(FloatingPanel::Input input, Clock& clock);

    // Builds the panel on first use; false when it has no content view.
    bool ensurePanel();
    // Sets the text, places the pill on the screen under the pointer and fades it in;
    // false, with nothing shown, when the system reports no screen.
    bool present(const QString& text);
    // Replaces the pending hide: `expired` runs after `seconds` unless cancelled first.
    void scheduleHide(double seconds, std::function<void()> expired);
    void cancelHide() { ++hideGeneration_; }
    void fadeOutPanel();
    // Shows a new text in place: same horizontal centre and bottom edge, new size.
    void resizeInPlace(const QString& text);

private:
    FloatingPanel::Input input_;
    Clock& clock_;
    QPointer<FloatingPanel> panel_;
    QPointer<MessagePillView> contentView_;
    quint64 hideGeneration_ = 0;
};
