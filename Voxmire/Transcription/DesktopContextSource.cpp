#include "DesktopContextSource.h"

#include "Platform/Accessibility.h"
#include "Platform/Pasteboard.h"

namespace {

// The application with the active window.
constexpr qint64 kActiveApplication = 0;

std::optional<QString> nonEmpty(const QString& text) {
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

bool isPlainText(const QString& type) {
    return type == QLatin1String("text/plain") || type.startsWith(QLatin1String("text/plain;"));
}

}  // namespace

DesktopContextSource::DesktopContextSource(Accessibility& accessibility, Pasteboard& pasteboard)
    : accessibility_(accessibility), pasteboard_(pasteboard) {}

QCoro::Task<std::optional<QString>> DesktopContextSource::selectedText() {
    const auto element = co_await accessibility_.focusedElement(kActiveApplication);
    if (!element || element->isPassword)
        co_return std::nullopt;
    co_return nonEmpty(element->selectedText);
}

QCoro::Task<std::optional<QString>> DesktopContextSource::textBeforeCaret(int maxCharacters) {
    const auto element = co_await accessibility_.focusedElement(kActiveApplication);
    if (!element || element->isPassword)
        co_return std::nullopt;
    co_return nonEmpty(element->textBeforeCaret.right(maxCharacters));
}

std::optional<QString> DesktopContextSource::clipboardText() {
    for (const auto& item : pasteboard_.snapshot().items)
        for (const auto& representation : item)
            if (isPlainText(representation.type))
                return nonEmpty(QString::fromUtf8(representation.data));
    return std::nullopt;
}
