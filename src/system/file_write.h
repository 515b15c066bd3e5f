#pragma once

// Replacing a file's whole content so that a reader sees either the old
// content or the new one, never a half-written file: replace_file with an
// expected result whose message a user can act on.

#include <expected>
#include <string>
#include <string_view>

namespace korvex {

// Replaces the file's content as replace_file does (a temporary file beside
// the target, flushed and renamed over it; an existing file keeps its
// permission bits, and one the process may not write is refused). On failure
// `path` is left as it was and the message says why: the operating system's
// error text, or, when no new file could be made beside an existing one (a
// directory that refuses new files), which directory and why.
std::expected<void, std::string> replace_file_contents(const std::string& path,
                                                       std::string_view bytes);

}  // namespace korvex
