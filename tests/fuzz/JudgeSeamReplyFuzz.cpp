// An answer of the `judge-seam` function, as the seam reader reads its verdict.
#include "Backend/BackendRequest.h"
#include "Transcription/SeamReader.h"
#include "fuzz/ReplyFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SeamReader::classify(Fuzz::reply(data, size));
    return 0;
}
