#include "importers/trial_arenas.h"

#include <algorithm>
#include <cstring>

#include <boost/json/monotonic_resource.hpp>

#include "records/memory_pages.h"

namespace korvex {

namespace {

namespace json = boost::json;

// Its blocks double in size from the first and come straight from the
// kernel: in the heap, freeing them among the trials' own small blocks costs
// the heap a consolidation.
class MetadataArena final : public json::memory_resource {
 public:
  MetadataArena() : arena_(kFirstBlock, &pages_) {}

 private:
  static constexpr std::size_t kFirstBlock = std::size_t{1} << 20;

  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    return arena_.allocate(bytes, alignment);
  }
  void do_deallocate(void*, std::size_t, std::size_t) override {}
  bool do_is_equal(const json::memory_resource& other) const noexcept override {
    return this == &other;
  }

  // Declared first: the arena hands its blocks back to it.
  PageMemoryResource pages_;
  json::monotonic_resource arena_;
};

}  // namespace

json::storage_ptr make_metadata_arena() {
  return json::make_shared_resource<MetadataArena>();
}

std::string_view TextStore::keep(std::string_view text) {
  // Blocks of this size come from the kernel and are made resident only as
  // they fill.
  constexpr std::size_t kBlockSize = std::size_t{4} << 20;
  if (text.size() > room_) {
    const std::size_t size = std::max(kBlockSize, text.size());
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    next_ = blocks_.back().get();
    room_ = size;
  }
  if (!text.empty()) std::memcpy(next_, text.data(), text.size());
  const std::string_view kept(next_, text.size());
  next_ += text.size();
  room_ -= text.size();
  return kept;
}

}  // namespace korvex
