#pragma once

// Shared storage for what the trials of one large import keep: their
// metadata values and the JSON texts of their source objects, each made in
// a few large blocks instead of one heap block per value.

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include <boost/json/storage_ptr.hpp>

namespace korvex {

// An arena for the metadata of one import's trials: a trial's metadata is a
// few small values, and making and freeing them one by one in the general
// heap costs more than reading them. Every value made in it holds a
// reference, so it is freed, all at once, with the last of them.
boost::json::storage_ptr make_metadata_arena();

// Copies of texts, packed into large blocks that live as long as the store.
class TextStore {
 public:
  // A copy of `text` that lives as long as the store.
  std::string_view keep(std::string_view text);

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  std::size_t room_ = 0;
};

}  // namespace korvex
