#pragma once

#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

class BackendRequest;
struct BackendReply;
template <typename R>
struct Classified;

// Asks the backend's seam judge whether the text after a pause continues the sentence
// before it: true (same sentence), false (new sentence), none when there is no verdict.
// One request per seam, never retried, one audit entry each. Main thread.
namespace SeamReader {

inline constexpr const char* kFunction = "judge-seam";

// Signed out (no token): no request, no entry, no verdict.
QCoro::Task<std::optional<bool>> judge(BackendRequest& backend, std::optional<QString> accessToken,
                                       QString before, QString after);

// The judge's answer: the verdict when it gave one, and the call's audit note.
Classified<std::optional<bool>> classify(const BackendReply& reply);

}  // namespace SeamReader
