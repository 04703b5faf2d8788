#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include "Devices/InsertionRule.h"
#include "Devices/InsertionTarget.h"
#include "Devices/PasteboardPaster.h"
#include "Platform/TextInput/Accessibility.h"
#include "Platform/TextInput/SecureInput.h"
#include "Platform/TextInput/Workspace.h"
#include "Support/Result.h"

// Types a finished dictation at the cursor of the application it was meant for: written
// through the accessibility bus or pasted, per application (typed key by key where the
// clipboard cannot be borrowed, and written whenever the bus takes it where no synthetic
// keys can be sent), never into a password field (nor into a field that cannot be checked)
// or a password manager, and only while the window and field that had the focus at the key
// release still have it. Runs on the main thread; while one call waits, another may enter.
class TextInjector : public QObject {
public:
    using Strategy = InjectStrategy;

    // Why nothing was typed. Every case is decided before the clipboard is touched or a key
    // is sent; only a direct write that failed may have been tried.
    struct InjectError {
        enum class Kind {
            secureInput,
            refusedForBundle,
            noPermission,
            empty,
            passwordField,
            // The target is on the accessibility bus, but its focused field could not be read
            // in time, so it may be a password field.
            fieldUnreadable,
            // The window or field that had the focus when the key was released no longer has
            // it, or it cannot be told.
            focusMoved,
            // One of our own windows had the focus at the release, and no text field of ours
            // that could take the text.
            ownWindow,
        };
        Kind kind;
        // The target application's identifier (empty when there is none), or the refused
        // one.
        QString bundle;

        QString message() const;
    };

    TextInjector(Workspace& workspace, Accessibility& accessibility, KeySynth& keys,
                 Pasteboard& pasteboard, SecureInput& secureInput, Clock& clock = Clock::system(),
                 QObject* parent = nullptr);
    // Uses the desktop session's own platform layers.
    TextInjector();

    // Where typed text would go right now.
    InsertionTarget currentTarget();
    // Types into whatever has the focus now.
    QCoro::Task<Result<void, InjectError>> inject(QString text);
    // Types into the target read earlier, at the key release.
    QCoro::Task<Result<void, InjectError>> inject(QString text, InsertionTarget target);
    // Resumes once the target has taken the text of the latest injection: at once after a
    // direct write, when the clipboard was read (or could not be, see PasteboardPaster)
    // after a paste.
    QCoro::Task<> whenTaken();

private:
    // The focused field, refused when it is a password field or cannot be read.
    QCoro::Task<Result<FocusLookup, InjectError>> checkFocusedField(
        QString bundle, std::optional<AccessibleRef> announced, FocusLookup atRelease);
    // The field as the lookup started at the release read it, while the element announced
    // then still has the focus; otherwise looked up now. Whatever cannot be read now is
    // refused as before.
    QCoro::Task<FocusLookup> focusedField(std::optional<AccessibleRef> announced,
                                          FocusLookup atRelease);
    static QCoro::Task<FocusLookup> lookUpField(QPointer<TextInjector> self);
    // The window and keyboard focus, and the released field, are still the target's.
    Result<void, InjectError> confirmTarget(const InsertionTarget& target,
                                            const std::optional<AccessibleRef>& released,
                                            const FocusLookup& field) const;
    // A take released in one of our windows: typed into our text field that had the focus,
    // else refused.
    QCoro::Task<Result<void, InjectError>> typeIntoOwnField(InsertionTarget target, QString text);
    // Types the text key by key where the clipboard cannot be borrowed.
    Result<void, InjectError> typeDirectly(const InsertionTarget& target,
                                           const std::optional<AccessibleRef>& released,
                                           const FocusLookup& field, const QString& text);
    // True when the text was written.
    QCoro::Task<Result<bool, InjectError>> axDirectWrite(AccessibleRef element, QString bundle,
                                                         QString text);

    Workspace& workspace_;
    Accessibility& accessibility_;
    KeySynth& keys_;
    Pasteboard& pasteboard_;
    SecureInput& secureInput_;
    PasteboardPaster paster_;
    PasteboardPaster selectionPaster_;
    PasteboardPaster* lastPaster_ = nullptr;
};
