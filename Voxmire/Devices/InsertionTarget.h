#pragma once

#include <QObject>
#include <QPointer>
#include <optional>

#include <qcoro/qcorotask.h>

#include "Platform/TextInput/Accessibility.h"
#include "Platform/TextInput/Workspace.h"
#include "Support/Async.h"

// Where typed text lands: a window with its keyboard focus, the text field found focused in it
// at the key release (none where the window shows none, as a terminal), and the text before
// that field's caret then (none where the field shows no caret).
struct InsertionPlace {
    WindowFocus window;
    std::optional<AccessibleRef> field;
    // At most the field's last 1,000 characters before the caret.
    std::optional<QString> textBeforeCaret;

    // Whether text typed here carries on `typed`, the text last typed at `previous`: the same
    // window, the same field where both looks found one, and where the field shows its caret,
    // the caret right after that text. A field is not always found at a release (a toolkit
    // may put its elements on the bus only once asked), and an application off the bus
    // shows none: its window alone tells.
    bool continues(const InsertionPlace& previous, const QString& typed) const;
};

// Where a dictation is meant to go, read when the dictation key is released: the
// application, the window and keyboard focus it had, the element the accessibility bus had
// announced as focused (a hint, where it had announced one), and whether one of our own
// windows had the focus. The look at the focused field (which field is it, is it a password
// field?) starts at the release too, so that the insertion finds it done: only a text field
// it found there is the field the text is meant for.
// Nothing is written into the field or onto the clipboard before `writeAfter` is set (the
// write-ahead copy of the text is on disk); the checks before the insertion overlap it.
struct InsertionTarget {
    RunningApplication application;
    WindowFocus window;
    std::optional<AccessibleRef> focusedElement;
    // One of our windows had the focus, and this object of ours in it.
    bool ownWindow = false;
    QPointer<QObject> ownFocus = nullptr;
    std::optional<SharedResult<FocusLookup>> fieldAtRelease = std::nullopt;
    std::optional<SharedResult<bool>> writeAfter = std::nullopt;

    // The place, once the look at the field started at the release is done.
    static QCoro::Task<InsertionPlace> placeOf(InsertionTarget target);
    // What the look started at the release found; unreadable when none was started.
    static QCoro::Task<FocusLookup> fieldAtReleaseOf(const InsertionTarget& target);
    // The text field a look found focused, the one the text is meant for; none where the
    // application shows no focused text field (a terminal, a document canvas, a pane), whose
    // window alone tells where text goes.
    static std::optional<AccessibleRef> textField(const FocusLookup& lookup);
};
