#include "harness/desktop/KeyLoggerWindow.h"

#include <QKeyEvent>

#include "harness/TestSupport.h"

KeyLoggerWindow::KeyLoggerWindow() {
    setTitle(QStringLiteral("Key logger"));
    resize(320, 200);
}

KeyLoggerWindow::~KeyLoggerWindow() {
    TestSupport::spinUntil([this] { return held_.isEmpty(); }, std::chrono::seconds(10));
}

bool KeyLoggerWindow::showFocused() {
    show();
    requestActivate();
    return TestSupport::spinUntil([this] { return isActive(); });
}

void KeyLoggerWindow::keyPressEvent(QKeyEvent* event) {
    pressed_.append(event->nativeVirtualKey());
    held_.insert(event->nativeVirtualKey());
}

void KeyLoggerWindow::keyReleaseEvent(QKeyEvent* event) {
    held_.remove(event->nativeVirtualKey());
}
