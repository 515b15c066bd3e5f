#pragma once

// Text measurement and trimming over UTF-8 texts.
//
// Widths of messages are measured the way JavaScript measures strings: in
// UTF-16 code units, so a character outside the basic plane counts two. Text
// tables are measured in terminal columns instead (display_width). Texts from
// outside may hold invalid UTF-8; every helper here treats each maximal
// invalid subpart (as the Unicode Standard defines it) as one U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>

namespace korvex {

// One step of UTF-8 decoding.
struct Utf8Decoded {
  char32_t code_point;  // U+FFFD for an invalid subpart
  std::size_t length;   // bytes consumed, at least 1
  bool valid;
};

// Decodes the sequence starting at `pos`, which is inside the text. An
// invalid sequence consumes its maximal subpart: the lead byte plus the
// continuation bytes that could still have completed a well-formed sequence.
Utf8Decoded decode_utf8_at(std::string_view text, std::size_t pos);

// Whether the bytes are well-formed UTF-8 (no surrogates, no overlongs,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The bytes decoded as UTF-8 with one U+FFFD for each maximal invalid subpart.
std::string decode_utf8_lossy(std::string_view text);

// The length in UTF-16 code units.
std::size_t utf16_length(std::string_view text);

// The text followed by spaces up to `width` UTF-16 code units; a text already
// that wide or wider comes back unchanged (never cut).
std::string pad_end(std::string_view text, std::size_t width);

// The columns a terminal gives the code point: 2 for East Asian wide and
// full-width characters, 0 for combining marks, format characters (joiners,
// directional marks) and controls, 1 for the rest.
std::size_t code_point_columns(char32_t code_point);

// The columns the text takes on a terminal, each invalid subpart counting as
// one U+FFFD.
std::size_t display_width(std::string_view text);

// The text followed by spaces up to `width` terminal columns, so that columns
// of text tables line up whatever script a name is in; never cut.
std::string pad_to_columns(std::string_view text, std::size_t width);

// Whether the code point has the Unicode White_Space property.
bool is_unicode_whitespace(char32_t code_point);

// The text without leading and/or trailing Unicode white space. A text that
// begins and ends with a printable ASCII character other than a space (most
// cells and values) has none to trim, which is seen without decoding.
std::string_view trim_unicode_whitespace_both(std::string_view text);
inline std::string_view trim_unicode_whitespace(std::string_view text) {
  const auto solid = [](char c) { return c > ' ' && c < 0x7F; };
  if (!text.empty() && solid(text.front()) && solid(text.back())) return text;
  return trim_unicode_whitespace_both(text);
}
std::string_view trim_unicode_whitespace_start(std::string_view text);
std::string_view trim_unicode_whitespace_end(std::string_view text);

}  // namespace korvex
