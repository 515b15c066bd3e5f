#pragma once

// Writing a file's whole content: in place, or replaced so that a reader sees
// either the old content or the new one, never a half-written file.

#include <expected>
#include <string>
#include <string_view>

namespace korvex {

// Writes the bytes to a new temporary file in the same directory as `path`
// (so that both sit on one file system), then renames it over `path`. The new
// file gets the permissions a plain create would give (0666 less the umask).
// A missing parent directory is not created. On failure the temporary file is
// removed, `path` is left as it was, and the errno of the failed step is
// returned.
std::expected<void, int> replace_file_contents(const std::string& path, std::string_view bytes);

// Creates the file or truncates an existing one, then writes the bytes. The
// errno of the failed open, write or close on failure.
std::expected<void, int> write_file_contents(const std::string& path, std::string_view bytes);

}  // namespace korvex
