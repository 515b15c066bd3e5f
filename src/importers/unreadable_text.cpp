#include "importers/unreadable_text.h"

#include <cstring>

#include <fmt/format.h>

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

// The length of the valid UTF-8 sequence at the start of `bytes`, or 0 when
// none begins there (the Unicode Standard's table of well-formed sequences).
std::size_t valid_sequence_length(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::optional<std::size_t> first_invalid_utf8_offset(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::nullopt;
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    const std::size_t length = valid_sequence_length(bytes.substr(offset));
    if (length == 0) return offset;
    offset += length;
  }
  return std::nullopt;
}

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
  if (const auto offset = first_invalid_utf8_offset(bytes)) {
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
