#pragma once

// Recording one rate in the entries of a custom pricing file, leaving every
// other entry, and every key the rate does not mention, as it was.

#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

namespace korvex {

// The entries with `new_entry` applied: the first object entry with the same
// model and provider (each trimmed and lower-cased; a missing or non-string
// member counts as the empty text) is updated key by key in place, a null
// value removing its key; without such an entry a copy of `new_entry` without
// its null members is appended.
std::vector<boost::json::value> upsert_rate_entry(const std::vector<boost::json::value>& existing,
                                                  const boost::json::object& new_entry);

}  // namespace korvex
