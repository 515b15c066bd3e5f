#include "records/visible_text.h"

#include <cstddef>
#include <cstdint>

#include <fmt/format.h>

#include "records/text_width.h"

namespace korvex {

namespace {

bool is_bidi_control(char32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void append_escaped_control(std::string& out, char32_t c) {
  switch (c) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: out += fmt::format("\\x{:02x}", static_cast<unsigned>(c)); return;
  }
}

}  // namespace

namespace {

// Appends the shown form of the character (or invalid subpart) at `i` and returns its length in
// the text.
std::size_t append_visible_character(std::string& out, std::string_view text, std::size_t i) {
  const Utf8Decoded decoded = decode_utf8_at(text, i);
  const char32_t c = decoded.code_point;
  if (!decoded.valid) {
    for (const char byte : text.substr(i, decoded.length)) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(static_cast<std::uint8_t>(byte)));
    }
  } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) {
    append_escaped_control(out, c);
  } else if (is_bidi_control(c)) {
    out += fmt::format("<U+{:04X}>", static_cast<unsigned>(c));
  } else {
    out.append(text.substr(i, decoded.length));
  }
  return decoded.length;
}

}  // namespace

std::string visible_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) i += append_visible_character(out, text, i);
  return out;
}

std::string visible_text_cut(std::string_view text, std::size_t columns) {
  std::string out;
  std::string piece;
  std::size_t used = 0;
  for (std::size_t i = 0; i < text.size();) {
    piece.clear();
    i += append_visible_character(piece, text, i);
    const std::size_t width = display_width(piece);
    if (used + width > columns) break;
    out += piece;
    used += width;
  }
  return out;
}

}  // namespace korvex
