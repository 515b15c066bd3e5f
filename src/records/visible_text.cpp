#include "records/visible_text.h"

#include <cstddef>
#include <cstdint>

#include <fmt/format.h>
#include <unicode/uchar.h>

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

// Whether a runner looking for "::" or "##[" may pass over the character: it takes no column
// (controls, combining marks, format characters such as U+200B) or is default-ignorable, which a
// culture-aware comparison of texts ignores.
bool is_passed_over(const Utf8Decoded& decoded) {
  if (!decoded.valid) return false;
  const char32_t c = decoded.code_point;
  if (c < 0x80) return c < 0x20 || c == 0x7F;
  return code_point_columns(c) == 0 ||
         u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

bool is_line_break(char byte) {
  return byte == '\n' || byte == '\r';
}

// The length of the ANSI escape sequence (ESC "[", parameters, intermediates, final byte) at `i`,
// or 0 when none starts there. Ours are colours; text from outside has its ESC shown visibly.
std::size_t escape_sequence_length(std::string_view text, std::size_t i) {
  if (text[i] != '\x1b' || i + 1 >= text.size() || text[i + 1] != '[') return 0;
  std::size_t end = i + 2;
  while (end < text.size() && text[end] >= 0x20 && text[end] <= 0x3F) ++end;
  if (end < text.size() && text[end] >= 0x40 && text[end] <= 0x7E) ++end;
  return end - i;
}

// The first byte at or after `i` on the same line that a runner does not pass over; 0 at the end
// of the line.
char next_significant_byte(std::string_view text, std::size_t i) {
  while (i < text.size() && !is_line_break(text[i])) {
    if (const std::size_t length = escape_sequence_length(text, i)) {
      i += length;
      continue;
    }
    const Utf8Decoded decoded = decode_utf8_at(text, i);
    if (!is_passed_over(decoded)) return text[i];
    i += decoded.length;
  }
  return 0;
}

// Counts the "#" that a "[" would complete into "##[", passing over what a runner passes over.
class CommandPrefixWatch {
 public:
  // Whether `decoded`, a "[" at the current place, completes "##["; otherwise takes it in.
  bool completes(std::string_view text, std::size_t i, const Utf8Decoded& decoded) {
    if (text[i] == '[' && hashes_ >= 2) {
      hashes_ = 0;
      return true;
    }
    if (is_line_break(text[i])) {
      hashes_ = 0;
    } else if (!is_passed_over(decoded)) {
      hashes_ = text[i] == '#' ? hashes_ + 1 : 0;
    }
    return false;
  }

 private:
  int hashes_ = 0;
};

std::string runner_safe(std::string_view text, bool lines_may_start) {
  if (text.find_first_of(lines_may_start ? "#:" : "#") == std::string_view::npos) {
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size() + 8);
  CommandPrefixWatch watch;
  bool line_start = lines_may_start;
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t length = escape_sequence_length(text, i)) {
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    const Utf8Decoded decoded = decode_utf8_at(text, i);
    if (is_line_break(text[i])) {
      line_start = lines_may_start;
    } else if (line_start && !is_passed_over(decoded) &&
               !(decoded.valid && is_unicode_whitespace(decoded.code_point))) {
      line_start = false;
      if (text[i] == ':' && next_significant_byte(text, i + 1) == ':') {
        out += "\\x3a";
        watch.completes(text, i, decoded);
        ++i;
        continue;
      }
    }
    if (watch.completes(text, i, decoded)) {
      out += "\\x5b";
    } else {
      out.append(text.substr(i, decoded.length));
    }
    i += decoded.length;
  }
  return out;
}

}  // namespace

std::string runner_safe_text(std::string_view text) {
  return runner_safe(text, true);
}

std::string runner_safe_command_value(std::string_view text) {
  return runner_safe(text, false);
}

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
  CommandPrefixWatch watch;
  for (std::size_t i = 0; i < json.size();) {
    const Utf8Decoded decoded = decode_utf8_at(json, i);
    const char32_t c = decoded.code_point;
    // Outside strings a JSON document has no such character and no "#", so
    // each of them stands inside a string, where an escape means the same.
    const bool completes_command = watch.completes(json, i, decoded);
    const bool escaped = decoded.valid && (c == 0x7F || (c >= 0x80 && c <= 0x9F) ||
                                           is_shown_by_code_point(c) || completes_command);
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
