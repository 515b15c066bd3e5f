#pragma once

// Large memory blocks taken straight from the kernel.
//
// No huge-page advice: when memory was recently used by another process (the
// normal state of a CI runner or a laptop) the kernel makes a huge page at a
// high price, and alternating measurements showed loading several times
// slower in kernel time with the advice than without.

#include <cstddef>
#include <utility>
#include <vector>

#include <boost/json/memory_resource.hpp>

namespace korvex {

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
