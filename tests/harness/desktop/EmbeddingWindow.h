#pragma once

#include <QDBusConnection>
#include <QString>
#include <chrono>
#include <memory>

#include "Platform/TextInput/Accessibility.h"

class EmbeddedTree;

// A window on the test desktop's accessibility bus that embeds a web page shown by a second
// connection, as a WebKitGTK window does: its socket lists no children and names the page only
// when asked for its first child, and the page's scroll pane and document are focused as well
// as the field inside them. Its own elements show no focus. Both connections are this
// process's own and answer from its event loop, each reply after the given delay.
class EmbeddingWindow {
public:
    struct Shape {
        // The window's own elements above the socket, the frame counted.
        int socketDepth = 2;
        // Elements without children the frame lists before the branch that leads to the socket.
        int rowsBefore = 0;
        std::chrono::milliseconds replyDelay{0};
        // An error the socket's parent lists its children with instead; none when empty.
        QString childrenError;
        // Focused elements inside the page, the field counted.
        int focusDepth = 3;
        bool passwordField = true;
        // Without a page, the socket is an element like any other.
        bool embedsPage = true;
    };

    explicit EmbeddingWindow(const Shape& shape);
    ~EmbeddingWindow();
    EmbeddingWindow(const EmbeddingWindow&) = delete;
    EmbeddingWindow& operator=(const EmbeddingWindow&) = delete;

    bool isReady() const { return ready_; }
    // The window's frame, on the window's own connection.
    AccessibleRef frame() const;
    QString service() const;

private:
    QString windowConnection_;
    QString pageConnection_;
    std::unique_ptr<EmbeddedTree> window_;
    std::unique_ptr<EmbeddedTree> page_;
    bool ready_ = false;
};
