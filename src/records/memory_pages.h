#pragma once

// Large memory blocks taken straight from the kernel, backed by huge pages
// where the system offers them.
//
// Loading a large export writes a few hundred megabytes of fresh memory (the
// file's bytes, the parsed document). In 4 KiB pages that is tens of
// thousands of page faults, a large share of the loading time; with 2 MiB
// transparent huge pages it is a few hundred.

#include <cstddef>
#include <utility>
#include <vector>

#include <boost/json/memory_resource.hpp>

namespace korvex {

// Asks the kernel to back the whole 2 MiB pages inside [data, data + size)
// with huge pages. Only a hint: where transparent huge pages are off or
// unsupported nothing changes. Ranges under 4 MiB are left alone.
void advise_huge_pages(void* data, std::size_t size);

// A memory resource that maps every block from the kernel (mmap) with the
// huge-page advice and unmaps it when freed. Meant as the upstream of a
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
