#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include <qcoro/qcorotask.h>

// The pieces of a take's transcription prompt: readers of the on-screen context, a test
// that keeps secrets out of the prompt, per-application hints, the extraction of names and
// technical terms from context text, and the assembly of the prompt (at most 800 characters).

// Where the context readers look: the focused element of the frontmost application and the
// clipboard. Reads are bounded in time and never block the main thread.
class ContextSource {
public:
    virtual ~ContextSource() = default;
    virtual QCoro::Task<std::optional<QString>> selectedText() = 0;
    // Up to `maxCharacters` characters before the caret.
    virtual QCoro::Task<std::optional<QString>> textBeforeCaret(int maxCharacters) = 0;
    virtual std::optional<QString> clipboardText() = 0;
};

namespace DictationContext {

// The selected text (at most 300 characters), unless it looks like a secret.
QCoro::Task<std::optional<QString>> selectedTextContext(ContextSource& source);
// Up to 200 characters before the caret, starting at a word, unless it looks like a secret.
QCoro::Task<std::optional<QString>> textBeforeCursor(ContextSource& source);
// The clipboard's text (at most 200 characters) unless it is a single token or looks like
// a secret; nothing, without touching the clipboard, when `enabled` is false.
std::optional<QString> pasteboardContext(ContextSource& source, bool enabled);

bool looksLikeSecret(const QString& text);
std::optional<QString> tailContext(const QString& text, int maxCharacters);
std::optional<QString> appRegisterHint(const std::optional<QString>& bundleID,
                                       const std::optional<QString>& appName);
// The sentence that tells the register of chat and mail applications.
std::optional<QString> applicationHint(const std::optional<QString>& bundleID);
QStringList agentCommandTerms(const std::optional<QString>& bundleID);
QStringList extractContextTerms(const QString& text);
QString termsSentence(const QStringList& terms);

struct PromptInputs {
    QStringList vocabularyTerms;
    std::optional<QString> selection;
    std::optional<QString> pasteboard;
    std::optional<QString> beforeCursor;
    std::optional<QString> registerHint;
    std::optional<QString> applicationHint;
    QStringList agentTerms;
};
std::optional<QString> contextPromptHint(const PromptInputs& inputs);

// The common lower-case words of the system word list (empty when it cannot be read).
void setDictionaryWordsPath(const QString& path);

}  // namespace DictationContext
