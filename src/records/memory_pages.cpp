/*
 * Reads the page size from the system once and shares it across the file. PageRelease rounds text
 * addresses to that size before advising the kernel to drop pages. PageMemoryResource maps each
 * block straight from the kernel and records its mapped length, so a later free unmaps the whole
 * mapping whatever size the caller passes.
 */
#include "records/memory_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace korvex {

std::size_t page_size() {
  // The function-local static is computed on the first call only; sysconf returns -1 when it
  // cannot tell the size.
  static const std::size_t size = [] {
    const long value = ::sysconf(_SC_PAGESIZE);
    return value > 0 ? static_cast<std::size_t>(value) : std::size_t{4096};
  }();
  return size;
}

// Rounds the text's start up to a page boundary: with 4096-byte pages, text starting at 0x1234
// begins releasing at 0x2000, so the partly shared first page is never advised.
PageRelease::PageRelease(std::string_view text, bool enabled)
    : enabled_(enabled), page_(page_size()) {
  // Only whole pages inside the text: the memory around it is not ours.
  released_up_to_ = (reinterpret_cast<std::uintptr_t>(text.data()) + page_ - 1) & ~(page_ - 1);
}

void PageRelease::hand_back(std::uintptr_t end) {
  ::madvise(reinterpret_cast<void*>(released_up_to_), end - released_up_to_, MADV_DONTNEED);
  released_up_to_ = end;
}

void* PageMemoryResource::do_allocate(std::size_t bytes, std::size_t alignment) {
  // mmap gives page-aligned memory, which covers every alignment a JSON
  // value needs.
  if (alignment > page_size()) throw std::bad_alloc();
  void* data = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (data == MAP_FAILED) throw std::bad_alloc();
  // Should recording the block throw, the fresh mapping is unmapped before rethrowing, so nothing
  // stays mapped without an entry.
  try {
    blocks_.emplace_back(data, bytes);
  } catch (...) {
    ::munmap(data, bytes);
    throw;
  }
  return data;
}

void PageMemoryResource::do_deallocate(void* data, std::size_t bytes, std::size_t) {
  const auto block = std::find_if(blocks_.begin(), blocks_.end(),
                                  [data](const auto& entry) { return entry.first == data; });
  if (block != blocks_.end()) {
    // The recorded length replaces the caller's size; a block with no entry is unmapped with the
    // size given.
    bytes = block->second;
    blocks_.erase(block);
  }
  ::munmap(data, bytes);
}

bool PageMemoryResource::do_is_equal(const boost::json::memory_resource& other) const noexcept {
  return this == &other;
}

}  // namespace korvex
