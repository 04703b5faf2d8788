// An answer of the `realtime-token` function, as the streaming credential reads it.
#include "Backend/BackendRequest.h"
#include "Transcription/StreamingCredential.h"
#include "fuzz/ReplyFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto classified = StreamingCredential::classify(Fuzz::reply(data, size));
    Fuzz::require(!classified.result || !classified.result->value.isEmpty(),
                  "an empty credential was taken");
    return 0;
}
