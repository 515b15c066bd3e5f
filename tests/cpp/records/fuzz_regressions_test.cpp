// Faults the fuzz targets under fuzz/ found, kept as ordinary tests.

#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <boost/json/array.hpp>
#include <boost/json/monotonic_resource.hpp>

#include "records/memory_pages.h"

namespace korvex {
namespace {

std::size_t mapping_count() {
  std::ifstream maps("/proc/self/maps");
  std::size_t count = 0;
  for (std::string line; std::getline(maps, line);) ++count;
  return count;
}

// monotonic_resource frees its blocks with their usable size, which leaves
// out the block header; unmapping only that much left one page of every
// block mapped, until the process ran out of mappings after some ten
// thousand imports.
TEST(FuzzRegressions, PageMemoryResourceUnmapsWholeBlocks) {
  const auto build_document = [] {
    PageMemoryResource pages;
    boost::json::monotonic_resource arena(8192, &pages);
    const boost::json::storage_ptr storage(&arena);
    boost::json::array document(storage);
    for (int i = 0; i < 2000; ++i) document.emplace_back("a text long enough to need storage");
  };
  build_document();  // the first run may leave memory of the allocator's own mapped
  const std::size_t before = mapping_count();
  for (int round = 0; round < 200; ++round) build_document();
  EXPECT_LE(mapping_count(), before + 10);
}

}  // namespace
}  // namespace korvex
