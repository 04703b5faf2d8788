// The audit log's file ("audit-log.json") as the log loads it at launch.
#include "Storage/AuditLog.h"
#include "fuzz/StoreFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzStoreFile<AuditLog>(Fuzz::input(data, size), QStringLiteral("audit-log.json"),
                            AuditLog::Retention::forever);
    return 0;
}
