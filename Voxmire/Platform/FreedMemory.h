#pragma once

// Sets the heap up so that what a take frees can go back to the system: at the start of the
// process, before any thread allocates.
void limitKeptFreeMemory();

// Hands the heap's free pages back to the system. The allocator keeps what a long take
// freed (tens of megabytes of audio on several threads' heaps) for reuse; an idle
// application has no use for it.
void returnFreedMemory();
