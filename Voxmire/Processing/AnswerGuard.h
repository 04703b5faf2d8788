#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Two pure checks that catch a transcript the recognizer got badly wrong: one that reads
// like a chat assistant's answer instead of the speaker's words, and a cloud reading that
// has little to do with the on-device draft of the same take. Each returns a short signal
// naming the evidence, or none; callers decide what to do with it.

// A signal when the transcript reads like an assistant's answer (markdown structure, or
// two weak hints such as an opener phrase and advice phrasing).
std::optional<QString> answerSignal(const QString& transcript);

// A signal when the cloud text is at least 2.5 times as long as a draft of five or more
// words and covers less than half of the draft's words in order.
std::optional<QString> draftDivergence(const QString& draft, const QString& cloud);

// The text's lower-case words, apostrophes removed, in text order.
QStringList guardWords(const QString& text);
