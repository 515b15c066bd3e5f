#include "importers/unreadable_text.h"

#include <cstring>

#include <fmt/format.h>

#include "records/json_text.h"
#include "records/text_width.h"
#include "records/visible_text.h"

namespace korvex {

namespace {

using namespace std::string_view_literals;

// The encoding whose byte-order mark begins the bytes. UTF-32's little-endian
// mark begins with UTF-16's, so it is tested first.
std::optional<std::string_view> byte_order_mark_encoding(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE\x00\x00"sv) || bytes.starts_with("\x00\x00\xFE\xFF"sv)) {
    return "UTF-32";
  }
  if (bytes.starts_with("\xFF\xFE"sv) || bytes.starts_with("\xFE\xFF"sv)) return "UTF-16";
  return std::nullopt;
}

// The kind of archive whose signature begins the bytes: a zip file (a local
// file header, or the end record of an empty archive), or gzip.
std::optional<std::string_view> archive_kind(std::string_view bytes) {
  if (bytes.starts_with("PK\x03\x04"sv) || bytes.starts_with("PK\x05\x06"sv) ||
      bytes.starts_with("PK\x07\x08"sv)) {
    return "a zip archive";
  }
  if (bytes.starts_with("\x1F\x8B"sv)) return "a gzip archive";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> unreadable_file_message(std::string_view path, std::string_view bytes) {
  if (const auto encoding = byte_order_mark_encoding(bytes)) {
    return fmt::format("{} is {} text; Korvex reads UTF-8 (convert it, e.g. iconv -f {} -t UTF-8)",
                       visible_text(path), *encoding, *encoding);
  }
  if (const auto archive = archive_kind(bytes)) {
    return fmt::format("{} is {}, not an evaluation export: unpack it first", visible_text(path),
                       *archive);
  }
  if (const void* nul = std::memchr(bytes.data(), '\0', bytes.size())) {
    const auto offset = static_cast<const char*>(nul) - bytes.data();
    return fmt::format(
        "{} is a binary file (a NUL byte at offset {}), not an evaluation export: give the JSON, "
        "JSON Lines or CSV file the evaluation wrote",
        visible_text(path), offset);
  }
  if (const auto offset = detail::first_ill_formed_utf8(bytes)) {
    return fmt::format(
        "{} is not UTF-8 text: the byte at offset {} (0x{:02X}) is not valid UTF-8; Korvex reads "
        "UTF-8 (convert it from the encoding it was saved in, e.g. iconv -f WINDOWS-1252 -t "
        "UTF-8)",
        visible_text(path), *offset, static_cast<unsigned char>(bytes[*offset]));
  }
  return std::nullopt;
}

bool is_blank_text(std::string_view text) {
  return trim_unicode_whitespace(text).empty();
}

std::string empty_file_message(std::string_view path) {
  return fmt::format("{} is empty", visible_text(path));
}

}  // namespace korvex
