#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class ContextSource;
class SettingsStore;

// The transcription prompt of a take: the personal dictionary and, while context biasing is
// on, what the focused element shows (its selection, the text before the caret) and the
// clipboard, with what the target application says about the register of the speech.
// Main thread only.
class TakeContext {
public:
    TakeContext(SettingsStore& settings, ContextSource& source,
                std::function<QStringList()> vocabularyTerms);

    // None while vocabulary biasing is off or nothing makes a prompt.
    QCoro::Task<std::optional<QString>> contextPrompt(std::optional<QString> bundleID,
                                                      std::optional<QString> appName);

private:
    SettingsStore& settings_;
    ContextSource& source_;
    std::function<QStringList()> vocabularyTerms_;
};
