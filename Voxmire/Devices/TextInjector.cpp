#include "TextInjector.h"

#include "Platform/DesktopPlatform.h"
#include "Platform/Log.h"
#include "Support/Text.h"

namespace {

using InjectError = TextInjector::InjectError;

Failure<InjectError> refusal(InjectError::Kind kind, const QString& bundle = {}) {
    return fail(InjectError{kind, bundle});
}

void logPasswordRefusal() {
    qCInfo(lcInject).noquote() << QStringLiteral("AT-SPI role = password text → refusing");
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
      paster_(pasteboard, keys, clock, this) {}

TextInjector::TextInjector()
    : TextInjector(DesktopPlatform::workspace(), DesktopPlatform::accessibility(),
                   DesktopPlatform::keySynth(), DesktopPlatform::pasteboard(),
                   DesktopPlatform::secureInput()) {}

QCoro::Task<Result<void, TextInjector::InjectError>> TextInjector::inject(QString text) {
    if (text.isEmpty())
        co_return refusal(InjectError::Kind::empty);
    // Every way of typing ends in a synthetic key press when the direct write fails.
    if (!keys_.isAvailable())
        co_return refusal(InjectError::Kind::noPermission);

    const RunningApplication target =
        workspace_.frontmostApplication().value_or(RunningApplication{});
    const QString bundle = target.bundleIdentifier;

    if (co_await secureInput_.isActive()) {
        qCInfo(lcInject).noquote()
            << QStringLiteral("Secure input active in %1 — refusing").arg(bundle);
        co_return refusal(InjectError::Kind::secureInput, bundle);
    }

    const InjectTarget how = InjectTarget::forBundle(bundle);
    qCDebug(lcInject).noquote() << QStringLiteral("inject %1ch into %2 [%3]")
                                       .arg(Text::graphemeCount(text))
                                       .arg(bundle, strategyName(how.strategy));
    const QString typed = how.adaptText(text);

    switch (how.strategy) {
        case Strategy::refuse:
            co_return refusal(InjectError::Kind::refusedForBundle, bundle);
        case Strategy::axThenPaste: {
            const Result<bool, InjectError> written = co_await axDirectWrite(target, typed);
            if (!written)
                co_return fail(written.error());
            if (written.value())
                co_return {};
            break;
        }
        case Strategy::paste: {
            const Result<void, InjectError> checked = co_await checkNotPasswordField(target);
            if (!checked)
                co_return checked;
            break;
        }
    }
    co_await pasteboard_.prepareToWrite();
    paster_.pasteViaPasteboard(typed, how.pasteChord);
    co_return {};
}

QCoro::Task<Result<bool, TextInjector::InjectError>> TextInjector::axDirectWrite(
    RunningApplication target, QString text) {
    const Accessibility::WriteResult result =
        co_await accessibility_.replaceSelection(target.processIdentifier, text);
    switch (result.outcome) {
        case Accessibility::WriteOutcome::written:
            qCDebug(lcInject).noquote() << QStringLiteral("AT-SPI direct-write succeeded");
            co_return true;
        case Accessibility::WriteOutcome::passwordField:
            // A spoken secret is neither written nor put on the clipboard.
            logPasswordRefusal();
            co_return refusal(InjectError::Kind::passwordField, target.bundleIdentifier);
        case Accessibility::WriteOutcome::noFocusedElement:
            co_return false;
        case Accessibility::WriteOutcome::notEditable:
        case Accessibility::WriteOutcome::failed:
            break;
    }
    qCInfo(lcInject).noquote() << QStringLiteral(
                                      "AT-SPI direct-write failed (%1) — falling through to paste")
                                      .arg(result.detail);
    co_return false;
}

QCoro::Task<Result<void, TextInjector::InjectError>> TextInjector::checkNotPasswordField(
    RunningApplication target) {
    const std::optional<FocusedElement> focused =
        co_await accessibility_.focusedElement(target.processIdentifier);
    if (focused && focused->isPassword) {
        logPasswordRefusal();
        co_return refusal(InjectError::Kind::passwordField, target.bundleIdentifier);
    }
    co_return {};
}
