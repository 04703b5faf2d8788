#include "Devices/TextInjector.h"

#include "Platform/Loader/DesktopPlatform.h"
#include "Platform/Log.h"
#include "Platform/TextInput/OwnWindows.h"
#include "Support/Text.h"

namespace {

using InjectError = TextInjector::InjectError;
using PasswordCheck = FocusLookup::PasswordCheck;

Failure<InjectError> refusal(InjectError::Kind kind, const QString& bundle = {}) {
    return fail(InjectError{kind, bundle});
}

void logPasswordRefusal() {
    qCInfo(lcInject).noquote() << QStringLiteral("AT-SPI role = password text → refusing");
}

QString windowName(const WindowFocus& window) {
    return QStringLiteral("0x%1/0x%2")
        .arg(QString::number(window.activeWindow, 16), QString::number(window.inputFocus, 16));
}

}  // namespace

QString TextInjector::InjectError::message() const {
    switch (kind) {
        case Kind::secureInput:
            return QStringLiteral(
                "Another program holds the keyboard or the screen is locked — the text was not "
                "typed.");
        case Kind::refusedForBundle:
            return QStringLiteral("Dictation is not typed into %1.").arg(bundle);
        case Kind::noPermission:
            return QStringLiteral("Synthetic key presses are not available in this session.");
        case Kind::empty:
            return QStringLiteral("There was no text to type.");
        case Kind::passwordField:
            return QStringLiteral("Dictation is never typed into a password field.");
        case Kind::fieldUnreadable:
            return QStringLiteral(
                "The focused field could not be checked in time, and it may be a password "
                "field — the text was not typed.");
        case Kind::focusMoved:
            return QStringLiteral(
                "The focus moved away from where you dictated — the text was not typed.");
        case Kind::ownWindow:
            return QStringLiteral(
                "A Voxmire window had the focus, not a text field — the text was not typed.");
    }
    return {};
}

TextInjector::TextInjector(Workspace& workspace, Accessibility& accessibility, KeySynth& keys,
                           Pasteboard& pasteboard, SecureInput& secureInput, Clock& clock,
                           QObject* parent)
    : QObject(parent),
      workspace_(workspace),
      accessibility_(accessibility),
      keys_(keys),
      pasteboard_(pasteboard),
      secureInput_(secureInput),
      paster_(pasteboard, keys, clock, Pasteboard::Selection::clipboard, this),
      selectionPaster_(pasteboard, keys, clock, Pasteboard::Selection::primary, this) {}

TextInjector::TextInjector()
    : TextInjector(DesktopPlatform::workspace(), DesktopPlatform::accessibility(),
                   DesktopPlatform::keySynth(), DesktopPlatform::pasteboard(),
                   DesktopPlatform::secureInput()) {}

InsertionTarget TextInjector::currentTarget() {
    InsertionTarget target{workspace_.frontmostApplication().value_or(RunningApplication{}),
                           workspace_.windowFocus(), accessibility_.knownFocus()};
    target.ownWindow = OwnWindows::haveFocus();
    target.ownFocus = OwnWindows::focusedObject();
    // The field is read at the release whether or not anything was announced: an
    // application may announce nothing (a terminal, a document canvas), or an element of
    // another window.
    target.fieldAtRelease =
        startTask([self = QPointer<TextInjector>(this)] { return lookUpField(self); });
    return target;
}

QCoro::Task<FocusLookup> TextInjector::lookUpField(QPointer<TextInjector> self) {
    if (!self)
        co_return FocusLookup{};
    // With the text before the caret: the next take's joining space depends on it.
    co_return co_await self->accessibility_.focusedElement(Accessibility::Detail::text);
}

QCoro::Task<FocusLookup> TextInjector::focusedField(std::optional<AccessibleRef> announced,
                                                    FocusLookup atRelease) {
    // Only a field that was read, was announced, and has kept the focus since (no focus
    // event moved it).
    if (atRelease.outcome == FocusLookup::Outcome::found && announced &&
        atRelease.element.ref == *announced && accessibility_.knownFocus() == announced)
        co_return atRelease;
    co_return co_await accessibility_.focusedElement();
}

QCoro::Task<Result<void, TextInjector::InjectError>> TextInjector::inject(QString text) {
    InsertionTarget target = currentTarget();
    // Asked for from our own menu, which may still hold the focus as it closes.
    target.ownWindow = false;
    co_return co_await inject(std::move(text), std::move(target));
}

QCoro::Task<Result<void, TextInjector::InjectError>> TextInjector::inject(QString text,
                                                                          InsertionTarget target) {
    const QString bundle = target.application.bundleIdentifier;
    const InsertionRule how = InsertionRule::forBundle(bundle);
    // Every way of typing below takes this text and no other, so none of them can let a
    // control character through. One made of nothing else leaves nothing to type.
    const QString typed = how.adaptText(text);
    if (typed.isEmpty())
        co_return refusal(InjectError::Kind::empty);

    if (co_await secureInput_.isActive()) {
        qCInfo(lcInject).noquote()
            << QStringLiteral("Secure input active in %1 — refusing").arg(bundle);
        co_return refusal(InjectError::Kind::secureInput, bundle);
    }

    qCDebug(lcInject).noquote() << QStringLiteral("inject %1ch into %2 [%3]")
                                       .arg(Text::graphemeCount(typed))
                                       .arg(bundle, strategyName(how.strategy));
    if (how.strategy == Strategy::refuse)
        co_return refusal(InjectError::Kind::refusedForBundle, bundle);
    if (target.ownWindow)
        co_return co_await typeIntoOwnField(target, typed);

    const FocusLookup atRelease = co_await InsertionTarget::fieldAtReleaseOf(target);
    const std::optional<AccessibleRef> released = InsertionTarget::textField(atRelease);
    const Result<FocusLookup, InjectError> field =
        co_await checkFocusedField(bundle, target.focusedElement, atRelease);
    if (!field)
        co_return fail(field.error());
    const FocusLookup& focused = field.value();
    // A focus announcement counts as a move once its element has confirmed it.
    co_await accessibility_.announcementsChecked();
    if (const auto confirmed = confirmTarget(target, released, focused); !confirmed)
        co_return confirmed;
    if (target.writeAfter)
        co_await target.writeAfter->value();

    // Without synthetic keys the direct write is the only way, whatever the application's.
    const bool writeFirst = how.strategy == Strategy::axThenPaste || !keys_.isAvailable();
    if (writeFirst && focused.outcome == FocusLookup::Outcome::found) {
        const Result<bool, InjectError> written =
            co_await axDirectWrite(focused.element.ref, bundle, typed);
        if (!written)
            co_return fail(written.error());
        if (written.value()) {
            lastPaster_ = nullptr;
            co_return {};
        }
    }
    // Every other way of typing ends in synthetic key presses.
    if (!keys_.isAvailable())
        co_return refusal(InjectError::Kind::noPermission, bundle);
    const bool paste = pasteboard_.isAvailable();
    if (paste)
        co_await pasteboard_.prepareToWrite();
    co_await accessibility_.announcementsChecked();
    if (!paste)
        co_return typeDirectly(target, released, focused, typed);
    // The chord goes out right after this last look, without another wait.
    if (const auto confirmed = confirmTarget(target, released, focused); !confirmed)
        co_return confirmed;
    PasteboardPaster& paster =
        how.selection == Pasteboard::Selection::primary ? selectionPaster_ : paster_;
    paster.pasteViaPasteboard(typed, how.pasteChord);
    lastPaster_ = &paster;
    co_return {};
}

Result<void, TextInjector::InjectError> TextInjector::typeDirectly(
    const InsertionTarget& target, const std::optional<AccessibleRef>& released,
    const FocusLookup& field, const QString& text) {
    if (const auto confirmed = confirmTarget(target, released, field); !confirmed)
        return confirmed;
    if (!keys_.type(text))
        return refusal(InjectError::Kind::noPermission, target.application.bundleIdentifier);
    lastPaster_ = nullptr;
    return {};
}

QCoro::Task<Result<void, TextInjector::InjectError>> TextInjector::typeIntoOwnField(
    InsertionTarget target, QString text) {
    if (target.writeAfter)
        co_await target.writeAfter->value();
    if (OwnWindows::typeInto(target.ownFocus, text)) {
        lastPaster_ = nullptr;
        co_return {};
    }
    qCInfo(lcInject).noquote() << QStringLiteral("a Voxmire window had the focus → not typing");
    co_return refusal(InjectError::Kind::ownWindow, target.application.bundleIdentifier);
}

QCoro::Task<> TextInjector::whenTaken() {
    if (PasteboardPaster* paster = lastPaster_)
        co_await paster->whenTaken();
}

QCoro::Task<Result<FocusLookup, TextInjector::InjectError>> TextInjector::checkFocusedField(
    QString bundle, std::optional<AccessibleRef> announced, FocusLookup atRelease) {
    FocusLookup lookup = co_await focusedField(std::move(announced), std::move(atRelease));
    switch (lookup.passwordCheck()) {
        case PasswordCheck::password:
            // A spoken secret is neither written nor put on the clipboard.
            logPasswordRefusal();
            co_return refusal(InjectError::Kind::passwordField, bundle);
        case PasswordCheck::unknown:
            qCInfo(lcInject).noquote()
                << QStringLiteral("AT-SPI focused field unreadable (%1) → refusing")
                       .arg(lookup.detail);
            co_return refusal(InjectError::Kind::fieldUnreadable, bundle);
        case PasswordCheck::notPassword:
            break;
    }
    co_return lookup;
}

Result<void, TextInjector::InjectError> TextInjector::confirmTarget(
    const InsertionTarget& target, const std::optional<AccessibleRef>& released,
    const FocusLookup& field) const {
    const WindowFocus now = workspace_.windowFocus();
    const bool found = field.outcome == FocusLookup::Outcome::found;
    QString moved;
    if (!target.window.isKnown() || now != target.window)
        moved = QStringLiteral("window %1 → %2").arg(windowName(target.window), windowName(now));
    else if (released && (!found || field.element.ref != *released))
        moved = QStringLiteral("the focused field changed");
    else if (released && accessibility_.knownFocus().value_or(*released) != *released)
        moved = QStringLiteral("the focus moved to another field");
    if (moved.isEmpty())
        return {};
    qCInfo(lcInject).noquote()
        << QStringLiteral("focus moved since the release (%1) → not typing").arg(moved);
    return refusal(InjectError::Kind::focusMoved, target.application.bundleIdentifier);
}

QCoro::Task<Result<bool, TextInjector::InjectError>> TextInjector::axDirectWrite(
    AccessibleRef element, QString bundle, QString text) {
    const Accessibility::WriteResult result =
        co_await accessibility_.replaceSelection(element, text);
    switch (result.outcome) {
        case Accessibility::WriteOutcome::written:
            qCDebug(lcInject).noquote() << QStringLiteral("AT-SPI direct-write succeeded");
            co_return true;
        case Accessibility::WriteOutcome::passwordField:
            logPasswordRefusal();
            co_return refusal(InjectError::Kind::passwordField, bundle);
        case Accessibility::WriteOutcome::noFocusedElement:
        case Accessibility::WriteOutcome::notEditable:
        case Accessibility::WriteOutcome::failed:
            break;
    }
    qCInfo(lcInject).noquote() << QStringLiteral(
                                      "AT-SPI direct-write failed (%1) — falling through to paste")
                                      .arg(result.detail);
    co_return false;
}
