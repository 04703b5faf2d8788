#pragma once

#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

// One element on the accessibility bus: the bus name of its application and its object
// path. It names the element without trusting any process id.
struct AccessibleRef {
    QString service;
    QString path;

    bool operator==(const AccessibleRef&) const = default;
};

// What the focused element of an application shows through the accessibility bus.
struct FocusedElement {
    AccessibleRef ref;
    // The role's name as the bus gives it ("entry", "password text", "text", ...).
    QString role;
    bool isPassword = false;
    bool isEditable = false;
    // Character offsets; -1 when the element has no caret or no selection (or its text was
    // not asked for).
    int caretOffset = -1;
    int selectionStart = -1;
    int selectionEnd = -1;
    QString selectedText;
    // At most the last 1,000 characters before the caret.
    QString textBeforeCaret;
};

// Where the keyboard focus is, as far as the accessibility bus can tell.
struct FocusLookup {
    enum class Outcome {
        // `element` is the focused element.
        found,
        // No element on the bus has the focus: the active window belongs to a program the
        // bus does not know (many terminals) or shows no focused element, so its window
        // alone tells where text goes; or there is no bus.
        offBus,
        // An application on the bus has, or may have, the focus, but its focused element or
        // its role could not be read in time, or who owns the active window cannot be told.
        unreadable,
    };
    // The password test has three answers; an application off the bus cannot be asked.
    enum class PasswordCheck { password, notPassword, unknown };

    Outcome outcome = Outcome::unreadable;
    FocusedElement element;
    // Why the focus could not be read, for log lines.
    QString detail;

    PasswordCheck passwordCheck() const {
        switch (outcome) {
            case Outcome::found:
                return element.isPassword ? PasswordCheck::password : PasswordCheck::notPassword;
            case Outcome::offBus:
                return PasswordCheck::notPassword;
            case Outcome::unreadable:
                break;
        }
        return PasswordCheck::unknown;
    }
};

// The accessibility bus. Every call is bounded by a timeout and nothing blocks the main
// thread; callers suspend.
class Accessibility {
public:
    enum class WriteOutcome { written, noFocusedElement, passwordField, notEditable, failed };
    struct WriteResult {
        WriteOutcome outcome = WriteOutcome::failed;
        // Why a write failed, for log lines.
        QString detail;
    };
    // How much of the focused element a lookup reads: its role and states only, or also
    // the text around its caret.
    enum class Detail { role, text };
    // A stretch of a field's text in UTF-16 code units (the toolkit's own character offsets
    // are converted); a caret is a stretch of length 0.
    struct TextRange {
        int location = 0;
        int length = 0;

        bool operator==(const TextRange&) const = default;
    };

    virtual ~Accessibility() = default;

    // The element the application that owns the active window last announced as focused,
    // known without asking anyone; none when no announcement of its was seen, the focus left
    // it, or the owner is not known yet.
    virtual std::optional<AccessibleRef> knownFocus() const = 0;
    // Returns once each focus announcement received so far has been checked with the element
    // that made it, or after a bounded wait. One the element denies no longer counts in
    // knownFocus(): an office suite announces its pane after key releases while its document
    // keeps the keyboard.
    virtual QCoro::Task<> announcementsChecked() { co_return; }
    // The element that has the keyboard focus now, confirmed with its application.
    virtual QCoro::Task<FocusLookup> focusedElement(Detail detail = Detail::role) = 0;
    // Replaces the element's selection with the text, or inserts it at the caret when
    // nothing is selected, provided the element still has the focus. A password field is
    // never written.
    virtual QCoro::Task<WriteResult> replaceSelection(AccessibleRef element, QString text) = 0;

    // The reads of a field's text. None of them reads a password field: each answers none
    // for one, and for an element whose role cannot be read.
    // Whether the element is a password field now.
    virtual QCoro::Task<FocusLookup::PasswordCheck> passwordCheck(AccessibleRef element) = 0;
    // The selection, else the caret; none when the element reports neither.
    virtual QCoro::Task<std::optional<TextRange>> selectedTextRange(AccessibleRef element) = 0;
    // The length of the element's text.
    virtual QCoro::Task<std::optional<int>> characterCount(AccessibleRef element) = 0;
    // The text of the range; none for a negative location, an empty range or one that
    // reaches past the end of the text.
    virtual QCoro::Task<std::optional<QString>> stringForRange(AccessibleRef element,
                                                               TextRange range) = 0;
};
