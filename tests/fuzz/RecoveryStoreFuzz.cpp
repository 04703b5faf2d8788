// The recovery store's file ("recovery.json") as the store loads it at launch.
#include "Storage/RecoveryStore.h"
#include "fuzz/StoreFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzStoreFile<RecoveryStore>(Fuzz::input(data, size), QStringLiteral("recovery.json"),
                                 RecoveryStore::Retention::oneDay);
    return 0;
}
