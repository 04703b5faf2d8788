#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "InjectTarget.h"
#include "PasteboardPaster.h"
#include "Platform/Accessibility.h"
#include "Platform/SecureInput.h"
#include "Platform/Workspace.h"
#include "Support/Result.h"

// Types a finished dictation at the cursor of the frontmost application, which it looks
// up itself: written through the accessibility bus or pasted, per application, never
// into a password field or a password manager. Runs on the main thread; the accessibility
// calls run on that layer's own worker, and while one call waits another may enter.
class TextInjector : public QObject {
public:
    using Strategy = InjectStrategy;

    // Why nothing was typed. Every case is decided before the target or the clipboard is
    // touched.
    struct InjectError {
        enum class Kind { secureInput, refusedForBundle, noPermission, empty, passwordField };
        Kind kind;
        // The frontmost application's identifier (empty when there is none), or the
        // refused one.
        QString bundle;

        QString message() const;
    };

    TextInjector(Workspace& workspace, Accessibility& accessibility, KeySynth& keys,
                 Pasteboard& pasteboard, SecureInput& secureInput, Clock& clock = Clock::system(),
                 QObject* parent = nullptr);
    // Uses the desktop session's own platform layers.
    TextInjector();

    QCoro::Task<Result<void, InjectError>> inject(QString text);

private:
    // True when the text was written.
    QCoro::Task<Result<bool, InjectError>> axDirectWrite(RunningApplication target, QString text);
    // Refuses when the focused element is a password field.
    QCoro::Task<Result<void, InjectError>> checkNotPasswordField(RunningApplication target);

    Workspace& workspace_;
    Accessibility& accessibility_;
    KeySynth& keys_;
    Pasteboard& pasteboard_;
    SecureInput& secureInput_;
    PasteboardPaster paster_;
};
