/*
 * Joins at most limit names, each through visible_text, and writes an empty name as a pair of
 * quotes so it stays visible; the names left over are only counted.
 */
#include "records/name_list.h"

#include <algorithm>

#include <fmt/format.h>

#include "records/visible_text.h"

namespace korvex {

std::string listed_names(std::span<const std::string> names, std::size_t limit) {
  std::string list;
  const std::size_t shown = std::min(names.size(), limit);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) list += ", ";
    list += names[i].empty() ? std::string("\"\"") : visible_text(names[i]);
  }
  // A limit of 0 leaves the list empty, so the text begins with a space: " and 3 more".
  if (names.size() > shown) list += fmt::format(" and {} more", names.size() - shown);
  return list;
}

}  // namespace korvex
