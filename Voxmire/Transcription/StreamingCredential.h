#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

class BackendRequest;
struct BackendReply;
template <typename R>
struct Classified;

// A short-lived credential for the realtime service's websocket, minted by the backend for
// one prompt and language. Never logged or audited.
struct StreamingCredential {
    QString value;
    std::optional<QDateTime> expiresAt;  // none when the mint gave no usable expiry

    bool operator==(const StreamingCredential&) const = default;

    static constexpr const char* kFunction = "realtime-token";

    // Mints one through the backend's realtime-token function (one audit entry, no retry);
    // none on any failure. `prompt` is already cut to its budget.
    static QCoro::Task<std::optional<StreamingCredential>> request(BackendRequest& backend,
                                                                   std::optional<QString> prompt,
                                                                   QString accessToken,
                                                                   QString language);
    // The backend's answer: the credential when it minted one, and the call's audit note.
    static Classified<std::optional<StreamingCredential>> classify(const BackendReply& reply);
};
