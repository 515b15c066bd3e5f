/*
 * Wraps the file_io writers' errno results, where 0 means success, as std::expected values.
 * `replace_file_contents` also rejects an empty path with ENOENT before calling `replace_file`.
 */
#include "records/file_write.h"

#include <cerrno>

#include "records/file_io.h"

namespace korvex {
namespace {

std::expected<void, int> as_expected(int error) {
  if (error != 0) return std::unexpected(error);
  return {};
}

}  // namespace

std::expected<void, int> replace_file_contents(const std::string& path, std::string_view bytes) {
  if (path.empty()) return std::unexpected(ENOENT);
  return as_expected(replace_file(path, bytes));
}

std::expected<void, int> write_file_contents(const std::string& path, std::string_view bytes) {
  return as_expected(write_in_place(path, bytes));
}

}  // namespace korvex
