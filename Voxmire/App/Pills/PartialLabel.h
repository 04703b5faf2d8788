#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "App/Pills/FloatingPanel.h"
#include "App/Pills/PartialView.h"

class Clock;

// The one-line live preview floating just above the recording pill: it shows the
// partial transcript of the take as it grows. Its width is estimated from the number of
// characters, so an update costs no text layout. Main thread only.
class PartialLabel : public QObject {
    Q_OBJECT
public:
    explicit PartialLabel(Clock& clock);
    ~PartialLabel() override;

    // Shows `text` (usually empty at the press) and fades in.
    void show(const QString& text);
    // Sizes the label to its current text and places it on the screen under the pointer.
    void relayout();
    // Fades out; an undisturbed fade-out empties the text.
    void hide();

    // The caller writes each new partial text here, then calls relayout(); none before
    // the first show.
    PartialView* contentView() const { return contentView_; }
    FloatingPanel* panel() const { return panel_; }

    // The width for a text of `characters` characters when the label may be at most
    // `maxWidth` wide.
    static double widthFor(qsizetype characters, double maxWidth);

private:
    Clock& clock_;
    QPointer<FloatingPanel> panel_;
    QPointer<PartialView> contentView_;
};
