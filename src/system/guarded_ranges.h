#pragma once

// The table of mapped address ranges whose bus errors the SIGBUS handler of
// MappedFile mends: written by the threads that map and unmap, read by the
// handler in whichever thread faults.

#include <cstddef>
#include <cstdint>

namespace korvex {

struct GuardedRange;

// Publishes [begin, end) for the handler: its slot, or nullptr when every
// slot is taken (the caller then reads the file instead of mapping it).
GuardedRange* guard_range(std::uintptr_t begin, std::uintptr_t end);

// Withdraws a published range; its slot may be taken again at once.
void release_range(GuardedRange* range);

// The published range holding `address`, with its end, or nullptr. A slot's
// begin and end are read as one: a slot being changed by another thread, or
// changed while it was read, is passed over, so that a range matches only as
// it was published. Lock-free, for use in a signal handler. (The range that
// a fault lies in is never being changed: its own thread, the one faulting,
// reads it.)
GuardedRange* guarded_range_at(std::uintptr_t address, std::uintptr_t& end);

// Marks a range as having faulted, and whether it did.
void mark_faulted(GuardedRange* range);
bool has_faulted(const GuardedRange* range);

}  // namespace korvex
