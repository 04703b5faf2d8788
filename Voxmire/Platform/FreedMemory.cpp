#include "Platform/FreedMemory.h"

#include <malloc.h>

namespace {

// Blocks from this size up get mappings of their own, unmapped when freed.
constexpr int kOwnMappingBytes = 128 * 1024;

}  // namespace

void limitKeptFreeMemory() {
    // A fixed threshold: left to itself, the allocator raises it to the largest block freed so
    // far, and the recognizer's model tables or a long take's buffers then come from the heap,
    // among small blocks that keep their pages from being returned (some 30 MB of a released
    // recognizer stayed resident).
    ::mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
}

void returnFreedMemory() {
    ::malloc_trim(0);
}
