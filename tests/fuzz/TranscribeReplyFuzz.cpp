// The body of a `transcribe-audio` answer, as the transcription client decodes it.
#include "Transcription/TranscriptionClient.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TranscriptionClient::decodeResponse(Fuzz::input(data, size));
    return 0;
}
