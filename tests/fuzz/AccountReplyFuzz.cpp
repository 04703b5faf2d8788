// An answer of the account service (status and body), as its client decodes it: the
// service's error, or the token answer that becomes a session, which must survive being
// kept in the keyring and read back.
#include <QDateTime>

#include "Account/AuthServiceClient.h"
#include "Account/AuthServiceSession.h"
#include "fuzz/ReplyFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const BackendReply reply = Fuzz::reply(data, size);
    const auto decoded = AuthServiceClient::decodeReply(reply.status, reply.body);
    if (!decoded) {
        decoded.error().description();
        return 0;
    }
    static const QDateTime now = QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC);
    const auto session = AuthServiceSession::fromTokenResponse(decoded.value(), now);
    AuthServiceSession::fromStoredBytes(reply.body);
    if (!session)
        return 0;
    accessTokenExpiry(session->accessToken);
    session->secondsLeft(now);
    const auto kept = AuthServiceSession::fromStoredBytes(session->toStoredBytes());
    Fuzz::require(kept.has_value() && *kept == *session,
                  "a session from the service does not come back from the keyring");
    return 0;
}
