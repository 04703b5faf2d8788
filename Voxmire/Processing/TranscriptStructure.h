#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include <qcoro/qcorotask.h>

#include "Support/Async.h"

class AccessTokenProvider;
class BackendRequest;
struct BackendReply;
template <typename R>
struct Classified;

// Paragraphs and lists for long dictations. The backend groups the transcript's
// sentences into blocks; everything around that call is local and strict: a plan is used
// only when it covers every sentence once and in order, when the text still has the shape
// the plan was made for, and when the rendered text keeps exactly the transcript's words.
// Any doubt means the text is delivered unstructured.
namespace TranscriptStructure {

struct Block {
    enum class Kind { paragraph, list };
    Kind kind = Kind::paragraph;
    QList<int> sentences;  // indices into the sentence list, in order

    bool operator==(const Block&) const = default;
};

struct Plan {
    QList<Block> blocks;
    QList<int> sentenceWordCounts;  // whitespace tokens of each planned sentence

    bool operator==(const Plan&) const = default;
};

// Cuts after ".", "!", "?" or ":" (and one closing quote or bracket) where white space
// and then an upper-case letter or a number follow.
QStringList splitSentences(const QString& text);

// True when the blocks list 0 … count − 1 once each, in order, with no empty block.
bool planCoversSentences(const QList<Block>& blocks, int count);

// Paragraphs are sentences joined by spaces; list items are "- " lines. A paragraph after
// another block is set off by a blank line, a list by a single line break.
QString renderPlan(const QStringList& sentences, const QList<Block>& blocks);

// True when the rendered text, read without its line structure, has exactly the text's
// whitespace tokens.
bool sameWords(const QString& text, const QString& rendered);

// The text rendered by the plan, or none when the plan does not fit the text.
std::optional<QString> renderVerified(const Plan& plan, const QString& text);

// The line structure of `structured` carried onto `target`, a text of nearly the same
// words; none when nothing could be carried over.
std::optional<QString> transferStructure(const QString& structured, const QString& target);

// Asks the backend for a plan of the text's sentences; none when signed out, for fewer
// than two sentences, or on any failure. Every request sent leaves one audit entry.
// Cancelling the token cancels the request, which then counts as a transport failure.
QCoro::Task<std::optional<Plan>> requestStructure(QString text, BackendRequest& backend,
                                                  const AccessTokenProvider& account,
                                                  std::optional<CancelToken> cancel = {});

// The backend's answer for these sentences: the plan when it is one that covers them, and
// the call's audit note.
Classified<std::optional<Plan>> classifyPlan(const BackendReply& reply,
                                             const QStringList& sentences);

}  // namespace TranscriptStructure
