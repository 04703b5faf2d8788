#pragma once

#include <QList>
#include <QRasterWindow>
#include <QSet>

// A window of the test that notes the keys it receives, by their keysyms: the application
// another key reaches when no binding takes it.
class KeyLoggerWindow : public QRasterWindow {
public:
    KeyLoggerWindow();
    // Waits until every key it saw pressed has been released: the desktop's accessibility
    // bridge holds a copy of each key event until the registry answers and only then
    // delivers it, and a copy still held when the test ends is never freed.
    ~KeyLoggerWindow() override;
    // Shown and given the keyboard focus by the compositor.
    bool showFocused();
    bool received(quint32 keysym) const { return pressed_.contains(keysym); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    QList<quint32> pressed_;
    QSet<quint32> held_;
};
