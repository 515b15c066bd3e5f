/*
 * Escapes untrusted text for the Markdown report and builds chart labels. markdown_text and
 * markdown_table_cell both pass the text through shown_text, which turns line breaks and tabs into
 * spaces and makes other controls visible. The result then goes through escape, which
 * backslash-escapes Markdown syntax, turns HTML characters into entities and inserts zero-width
 * spaces where breaks_reference_after asks for them. chart_label works on its own, keeping only
 * letters, numbers and a few punctuation marks.
 */
#include "ci/markdown_text.h"

#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "records/text_width.h"
#include "records/visible_text.h"

namespace korvex {
namespace {

// The invisible character that breaks GitHub's references without changing what a reader sees.
constexpr std::string_view kZeroWidthSpace = "&#8203;";

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// Only `text` is folded, and only in ASCII, so `lowered` must already be written in lower case.
bool equals_ignoring_ascii_case(std::string_view text, std::string_view lowered) {
  if (text.size() != lowered.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c =
        text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != lowered[i]) return false;
  }
  return true;
}

// Whether a zero-width space goes between text[i] and the character after it.
bool breaks_reference_after(std::string_view text, std::size_t i) {
  // Reads the unescaped input rather than the output, so each check sees the original neighbours.
  // A trailing "@" or "#" still gets the space; the other cases need a following character.
  const char c = text[i];
  if (c == '@' || c == '#') return true;
  if (i + 1 >= text.size()) return false;
  const char next = text[i + 1];
  if (c == ':') return next == '/';
  // "-" breaks only when "gh" in any case comes right before it and a digit right after it: in
  // "GH-12" the space goes between "-" and "1".
  if (c == '-') {
    return is_ascii_digit(next) && i >= 2 &&
           equals_ignoring_ascii_case(text.substr(i - 2, 2), "gh");
  }
  if (next == '.' && i >= 2) return equals_ignoring_ascii_case(text.substr(i - 2, 3), "www");
  return false;
}

std::string escape(std::string_view text, bool table_cell) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Characters handled in the switch skip the reference check through `continue`; none of them
    // is one that check looks for.
    switch (c) {
      case ' ':
        // Only a first or last byte that is a space becomes an entity: " a b " gives "&#32;a
        // b&#32;", and the inner space stays.
        out += (i == 0 || i + 1 == text.size()) ? "&#32;" : " ";
        continue;
      case '&':
        out += "&amp;";
        continue;
      case '<':
        out += "&lt;";
        continue;
      case '>':
        out += "&gt;";
        continue;
      case '|':
        out += table_cell ? "\\|" : "|";
        continue;
      case '\\':
      case '`':
      case '*':
      case '_':
      case '[':
      case ']':
      case '~':
      case '$':
        out += '\\';
        out += c;
        continue;
      default:
        out += c;
    }
    if (breaks_reference_after(text, i)) out += kZeroWidthSpace;
  }
  return out;
}

// The text with carriage returns, line feeds and tabs as spaces, and every other control,
// bidirectional mark and broken byte shown visibly (visible_text).
std::string shown_text(std::string_view text) {
  // Replacing these before visible_text makes them plain spaces instead of visible escapes, and
  // escape can then protect a leading or trailing one.
  std::string spaced(text);
  for (char& c : spaced) {
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  }
  return visible_text(spaced);
}

bool is_label_character(UChar32 c) {
  if (c == ' ' || c == '.' || c == '-' || c == '_') return true;
  // Letters and numbers are tested by Unicode general category, so accented and non-Latin names
  // keep their characters.
  return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

}  // namespace

std::string markdown_text(std::string_view text) {
  return escape(shown_text(text), false);
}

std::string markdown_table_cell(std::string_view text) {
  return escape(shown_text(text), true);
}

std::string chart_label(std::string_view name) {
  // Decoding first replaces broken bytes, so U8_NEXT walks well-formed UTF-8, and each kept
  // character is copied byte for byte from `decoded`.
  const std::string decoded = decode_utf8_lossy(name);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(decoded.data());
  const auto length = static_cast<std::int32_t>(decoded.size());
  std::string label;
  bool pending_space = false;
  for (std::int32_t offset = 0; offset < length;) {
    const std::int32_t start = offset;
    UChar32 c = 0;
    U8_NEXT(bytes, offset, length, c);
    // A space counts as a separator like any dropped character, so runs collapse: "  a!!b " gives
    // "a b". pending_space is set only after something was kept, and written only before a later
    // kept character, which trims both ends.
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
