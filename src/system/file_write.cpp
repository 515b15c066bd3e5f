/*
 * Wraps replace_file so that its errno becomes a message a user can read. It adds the directory
 * only when replace_file reports one.
 */
#include "system/file_write.h"

#include <cerrno>

#include <fmt/format.h>

#include "records/visible_text.h"
#include "system/file_io.h"
#include "system/os_error.h"

namespace korvex {

std::expected<void, std::string> replace_file_contents(const std::string& path,
                                                       std::string_view bytes) {
  // An empty path fails as ENOENT before any system call.
  if (path.empty()) return std::unexpected(os_error_text(ENOENT));
  std::string refusing_directory;
  const int error = replace_file(path, bytes, &refusing_directory);
  if (error == 0) return {};
  // Stays empty unless no temporary file could be made beside an existing file.
  if (refusing_directory.empty()) return std::unexpected(os_error_text(error));
  return std::unexpected(fmt::format(
      "could not create a new file in the directory {} ({}) to replace the file whole; it was "
      "left as it was",
      visible_text(refusing_directory), os_error_text(error)));
}

}  // namespace korvex
