// An answer of the cleanup function (status, headers, body), as the cleanup client
// classifies it for each output mode it asks for.
#include "Processing/LLMCleanupClient.h"
#include "fuzz/ReplyFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const BackendReply reply = Fuzz::reply(data, size);
    for (OutputMode mode : {OutputMode::polish, OutputMode::editorial}) {
        const auto classified = LLMCleanupClient::classify(reply, mode);
        if (!classified.result.ok())
            Fuzz::require(classified.result.error().retryAfterSeconds >= 0,
                          "a negative delay before the next try");
    }
    return 0;
}
