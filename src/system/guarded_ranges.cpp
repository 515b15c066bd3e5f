#include "system/guarded_ranges.h"

#include <array>
#include <atomic>

namespace korvex {

// One slot. `generation` is even while the range stands and odd while it is
// being written: a reader that sees the same even generation before and
// after reading begin and end read them as they were published together.
// Every access is sequentially consistent, so that the loads of the range
// stay between the two loads of the generation.
struct GuardedRange {
  std::atomic<bool> taken{false};
  std::atomic<std::uint64_t> generation{0};
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> faulted{false};
};

namespace {

static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free);

// As many files as may be mapped at once, by threads loading in parallel; a
// file beyond them is read instead.
constexpr std::size_t kGuardedRanges = 64;
std::array<GuardedRange, kGuardedRanges> guarded_ranges;

void write_range(GuardedRange& range, std::uintptr_t begin, std::uintptr_t end) {
  range.generation.fetch_add(1);
  range.begin.store(begin);
  range.end.store(end);
  range.generation.fetch_add(1);
}

}  // namespace

GuardedRange* guard_range(std::uintptr_t begin, std::uintptr_t end) {
  for (GuardedRange& range : guarded_ranges) {
    bool free = false;
    if (!range.taken.compare_exchange_strong(free, true)) continue;
    range.faulted.store(false);
    write_range(range, begin, end);
    return &range;
  }
  return nullptr;
}

void release_range(GuardedRange* range) {
  write_range(*range, 0, 0);
  range->taken.store(false);
}

GuardedRange* guarded_range_at(std::uintptr_t address, std::uintptr_t& end) {
  for (GuardedRange& range : guarded_ranges) {
    const std::uint64_t generation = range.generation.load();
    if (generation % 2 != 0) continue;
    const std::uintptr_t begin = range.begin.load();
    const std::uintptr_t range_end = range.end.load();
    if (range.generation.load() != generation) continue;
    if (begin == 0 || address < begin || address >= range_end) continue;
    end = range_end;
    return &range;
  }
  return nullptr;
}

void mark_faulted(GuardedRange* range) {
  range->faulted.store(true);
}

bool has_faulted(const GuardedRange* range) {
  return range->faulted.load();
}

}  // namespace korvex
