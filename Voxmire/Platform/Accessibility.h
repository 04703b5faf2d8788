#pragma once

#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

// What the focused element of an application shows through the accessibility bus.
struct FocusedElement {
    // The role's name as the bus gives it ("entry", "password text", "text", ...).
    QString role;
    bool isPassword = false;
    bool isEditable = false;
    // Character offsets; -1 when the element has no caret or no selection.
    int caretOffset = -1;
    int selectionStart = -1;
    int selectionEnd = -1;
    QString selectedText;
    // At most the last 1,000 characters before the caret.
    QString textBeforeCaret;
};

// The accessibility bus. Every call runs off the main thread and is bounded by a timeout;
// callers suspend. A process id of 0 means the application with the active window.
class Accessibility {
public:
    enum class WriteOutcome { written, noFocusedElement, passwordField, notEditable, failed };
    struct WriteResult {
        WriteOutcome outcome = WriteOutcome::failed;
        // Why a write failed, for log lines.
        QString detail;
    };

    virtual ~Accessibility() = default;

    // The focused element of the application's active window; none when there is none or
    // the bus cannot be reached.
    virtual QCoro::Task<std::optional<FocusedElement>> focusedElement(qint64 processId) = 0;
    // Replaces the focused element's selection with the text, or inserts it at the caret
    // when nothing is selected. A password field is never written.
    virtual QCoro::Task<WriteResult> replaceSelection(qint64 processId, QString text) = 0;
};
