#pragma once

// Saving one rate entry into a custom pricing file, as `pricing:set` and
// `pricing:gpu` do.

#include <expected>
#include <string>

#include <boost/json/object.hpp>

namespace korvex {

// Reads the pricing file at `path` (none yet counts as no entries), applies
// the entry with upsert_rate_entry and writes the whole list back as a pretty
// JSON array, replacing the file through a rename. A file that exists but
// cannot be read, is not JSON, or holds neither an array nor an object with a
// "rates" array is left as it is. The error is the whole message to print
// ("Error: could not read existing …" or "Error: could not write …").
std::expected<void, std::string> save_rate_entry(const std::string& path,
                                                 const boost::json::object& entry);

}  // namespace korvex
