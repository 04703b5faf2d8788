#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "Support/PromptText.h"

// Catching a transcription model that answers with its prompt (or pieces of it) instead of,
// or among, the spoken words. Pure functions; safe on any thread.

// Whether the response is only a read-back of the prompt: at least four in five of its
// content words come from the prompt and it repeats at least half of the prompt's
// distinct content words.
bool isPromptEcho(const QString& response, const QString& prompt);

struct EchoStripResult {
    QString transcript;
    std::optional<QString> removed;  // the cut sections, joined with spaces
};

// Cuts echoed prompt sections out of a transcript.
EchoStripResult stripPromptEchoSections(const QString& transcript,
                                        const std::optional<QString>& prompt);
