#pragma once

#include "Transcription/DictationContext.h"

class Accessibility;
class Pasteboard;

// The context readers on this desktop: the focused element of the active window through the
// accessibility bus (never a password field) and the clipboard's plain text (never one
// that its owner marks as a secret).
class DesktopContextSource final : public ContextSource {
public:
    DesktopContextSource(Accessibility& accessibility, Pasteboard& pasteboard);

    QCoro::Task<std::optional<QString>> selectedText() override;
    QCoro::Task<std::optional<QString>> textBeforeCaret(int maxCharacters) override;
    std::optional<QString> clipboardText() override;

private:
    Accessibility& accessibility_;
    Pasteboard& pasteboard_;
};
