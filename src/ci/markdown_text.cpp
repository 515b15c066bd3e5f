#include "ci/markdown_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "records/text_width.h"

namespace korvex {
namespace {

void append_markdown_char(std::string& out, char c, bool table_cell) {
  switch (c) {
    case '\r':
    case '\n':
      out += ' ';
      return;
    case '&':
      out += "&amp;";
      return;
    case '<':
      out += "&lt;";
      return;
    case '>':
      out += "&gt;";
      return;
    case '|':
      out += table_cell ? "\\|" : "|";
      return;
    default:
      out += c;
  }
}

std::string escape(std::string_view text, bool table_cell) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) append_markdown_char(out, c, table_cell);
  return out;
}

bool is_label_character(UChar32 c) {
  if (c == ' ' || c == '.' || c == '-' || c == '_') return true;
  return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

}  // namespace

std::string markdown_text(std::string_view text) {
  return escape(text, false);
}

std::string markdown_table_cell(std::string_view text) {
  return escape(text, true);
}

std::string chart_label(std::string_view name) {
  const std::string decoded = decode_utf8_lossy(name);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(decoded.data());
  const auto length = static_cast<std::int32_t>(decoded.size());
  std::string label;
  bool pending_space = false;
  for (std::int32_t offset = 0; offset < length;) {
    const std::int32_t start = offset;
    UChar32 c = 0;
    U8_NEXT(bytes, offset, length, c);
    if (c == ' ' || !is_label_character(c)) {
      pending_space = !label.empty();
      continue;
    }
    if (pending_space) label += ' ';
    pending_space = false;
    label.append(decoded, static_cast<std::size_t>(start),
                 static_cast<std::size_t>(offset - start));
  }
  return label;
}

}  // namespace korvex
