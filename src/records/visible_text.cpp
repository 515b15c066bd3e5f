#include "records/visible_text.h"

#include <cstddef>
#include <cstdint>

#include <fmt/format.h>

#include "records/text_width.h"

namespace korvex {

namespace {

// Characters shown by their code point: the bidirectional embeddings,
// overrides and isolates, and the line and paragraph separators, which some
// readers break lines at.
bool is_shown_by_code_point(char32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029;
}

void append_escaped_control(std::string& out, char32_t c) {
  switch (c) {
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(c));
      return;
  }
}

// Appends the shown form of the character (or invalid subpart) at `i` and returns its length in
// the text. `before` is what is shown before it: the "[" of "##[" is escaped, since a runner
// obeys "##[command]" anywhere in a line.
std::size_t append_visible_character(std::string& out, std::string_view before,
                                     std::string_view text, std::size_t i) {
  const Utf8Decoded decoded = decode_utf8_at(text, i);
  const char32_t c = decoded.code_point;
  if (!decoded.valid) {
    for (const char byte : text.substr(i, decoded.length)) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(static_cast<std::uint8_t>(byte)));
    }
  } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) {
    append_escaped_control(out, c);
  } else if (is_shown_by_code_point(c)) {
    out += fmt::format("<U+{:04X}>", static_cast<unsigned>(c));
  } else if (c == '[' && before.ends_with("##")) {
    out += "\\x5b";
  } else {
    out.append(text.substr(i, decoded.length));
  }
  return decoded.length;
}

}  // namespace

std::string visible_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) i += append_visible_character(out, out, text, i);
  return out;
}

std::string visible_text_cut(std::string_view text, std::size_t columns) {
  std::string out;
  std::string piece;
  std::size_t used = 0;
  for (std::size_t i = 0; i < text.size();) {
    piece.clear();
    i += append_visible_character(piece, out, text, i);
    const std::size_t width = display_width(piece);
    if (used + width > columns) break;
    out += piece;
    used += width;
  }
  return out;
}

std::string console_json_text(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size();) {
    const Utf8Decoded decoded = decode_utf8_at(json, i);
    const char32_t c = decoded.code_point;
    // Outside strings a JSON document has no such character and no "#", so
    // each of them stands inside a string, where an escape means the same.
    const bool escaped =
        decoded.valid && (c == 0x7F || (c >= 0x80 && c <= 0x9F) || is_shown_by_code_point(c) ||
                          (c == '[' && out.ends_with("##")));
    if (escaped) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
    } else {
      out.append(json.substr(i, decoded.length));
    }
    i += decoded.length;
  }
  return out;
}

}  // namespace korvex
