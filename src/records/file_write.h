#pragma once

// Writing a file's whole content: in place, or replaced so that a reader sees
// either the old content or the new one, never a half-written file. Both are
// the file_io writers (replace_file, write_in_place) with an expected result.

#include <expected>
#include <string>
#include <string_view>

namespace korvex {

// Replaces the file's content as replace_file does (a temporary file beside
// the target, flushed and renamed over it; an existing file keeps its
// permission bits). The errno of the failed step on failure (ENOENT for an
// empty path); `path` is then left as it was.
std::expected<void, int> replace_file_contents(const std::string& path, std::string_view bytes);

// Creates the file or truncates an existing one, then writes the bytes. The
// errno of the failed open, write or close on failure.
std::expected<void, int> write_file_contents(const std::string& path, std::string_view bytes);

}  // namespace korvex
