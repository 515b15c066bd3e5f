#pragma once

// Large memory blocks taken straight from the kernel.
//
// No huge-page advice: when memory was recently used by another process (the
// normal state of a CI runner or a laptop) the kernel makes a huge page at a
// high price, and alternating measurements showed loading several times
// slower in kernel time with the advice than without.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/memory_resource.hpp>

namespace korvex {

// The size of a memory page (4096 when the system does not say).
std::size_t page_size();

// Hands the whole pages of a text before a position back to the kernel
// (MADV_DONTNEED), a few megabytes at a time: for a reader that reads the
// text once, front to back, and never looks behind the position it passed.
// A disabled release hands nothing back.
class PageRelease {
 public:
  PageRelease() = default;
  PageRelease(std::string_view text, bool enabled);

  bool enabled() const { return enabled_; }
  // Called for every element read: the common case (too little passed since
  // the last release) costs two comparisons.
  void passed(const char* position) {
    if (!enabled_) return;
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(position) & ~(page_ - 1);
    if (end >= released_up_to_ + kStep) hand_back(end);
  }

 private:
  static constexpr std::uintptr_t kStep = std::uintptr_t{4} << 20;

  void hand_back(std::uintptr_t end);

  bool enabled_ = false;
  std::uintptr_t page_ = 4096;
  // The first byte of the text's pages not yet handed back (page-aligned).
  std::uintptr_t released_up_to_ = 0;
};

// A memory resource that maps every block from the kernel (mmap) and unmaps
// it when freed. Meant as the upstream of a
// boost::json::monotonic_resource, which asks for few, large blocks; pages
// of a block that are never written are never made resident.
class PageMemoryResource final : public boost::json::memory_resource {
 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override;
  void do_deallocate(void* data, std::size_t bytes, std::size_t alignment) override;
  bool do_is_equal(const boost::json::memory_resource& other) const noexcept override;

  // The mapped length of every live block. A caller may free a block with a
  // smaller size than it asked for (Boost's monotonic_resource leaves out its
  // block header), and munmap must get the whole length, or the mapping's
  // last pages stay mapped for the life of the process.
  std::vector<std::pair<void*, std::size_t>> blocks_;
};

}  // namespace korvex
