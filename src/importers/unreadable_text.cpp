#include "importers/unreadable_text.h"

#include <fmt/format.h>

#include "records/text_width.h"
#include "records/visible_text.h"

namespace korvex {

namespace {

// The encoding whose byte-order mark begins the bytes. UTF-32's little-endian
// mark begins with UTF-16's, so it is tested first.
std::optional<std::string_view> byte_order_mark_encoding(std::string_view bytes) {
  using namespace std::string_view_literals;
  if (bytes.starts_with("\xFF\xFE\x00\x00"sv) || bytes.starts_with("\x00\x00\xFE\xFF"sv)) {
    return "UTF-32";
  }
  if (bytes.starts_with("\xFF\xFE"sv) || bytes.starts_with("\xFE\xFF"sv)) return "UTF-16";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> foreign_encoding_message(std::string_view path, std::string_view bytes) {
  const auto encoding = byte_order_mark_encoding(bytes);
  if (!encoding) return std::nullopt;
  return fmt::format("{} is {} text; Korvex reads UTF-8 (convert it, e.g. iconv -f {} -t UTF-8)",
                     visible_text(path), *encoding, *encoding);
}

bool is_blank_text(std::string_view text) {
  return trim_unicode_whitespace(text).empty();
}

std::string empty_file_message(std::string_view path) {
  return fmt::format("{} is empty", visible_text(path));
}

}  // namespace korvex
