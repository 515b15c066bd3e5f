#pragma once

// Saving one rate entry into a custom pricing file, as `pricing:set` and
// `pricing:gpu` do.

#include <string>

#include <boost/json/object.hpp>

namespace korvex {

// Reads the pricing file at `path` (none yet counts as no entries), applies
// the entry with upsert_rate_entry and writes the whole list back as a pretty
// JSON array, replacing the file through a rename. A file that exists but
// cannot be read, is not JSON, or holds neither an array nor an object with a
// "rates" array is left as it is: a red error names it and the reason.
// Returns true on failure, after printing the error.
bool save_rate_entry(const std::string& path, const boost::json::object& entry);

}  // namespace korvex
