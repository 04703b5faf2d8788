// A text message of the realtime transcription service, as both sockets decode it.
#include "Transcription/RealtimeEvent.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto event = RealtimeEvent::decode(Fuzz::input(data, size));
    if (event.ok())
        event.value().serverReason();
    return 0;
}
