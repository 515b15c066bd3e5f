/*
 * Decodes UTF-8 one sequence at a time in decode_utf8_at, and every other function walks its text
 * through that decoder. Validation, lossy repair, UTF-16 length, column width and trimming
 * therefore agree on where characters begin, and each counts an invalid subpart as one U+FFFD.
 * Column widths come from the ICU general category and East Asian Width properties. Padding
 * appends spaces up to the measured width and never cuts.
 */
#include "records/text_width.h"

#include <cstdint>
#include <cstring>

#include <unicode/uchar.h>

namespace korvex {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

}  // namespace

Utf8Decoded decode_utf8_at(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(pos);
  // An ASCII byte is a whole character.
  if (lead < 0x80) return {lead, 1, true};

  std::size_t needed = 0;
  char32_t value = 0;
  // Allowed range of the first continuation byte; the others are 80..BF.
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  // C0 and C1 would only give overlong forms. A lone continuation byte (80..BF) and F5..FF fall to
  // the last branch and are consumed alone.
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlongs
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // no overlongs
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {kReplacement, 1, false};
  }

  std::size_t length = 1;
  for (std::size_t i = 0; i < needed; ++i) {
    // A truncated sequence consumes the bytes read so far: "E2 82" at the end of the text gives
    // length 2, and the next step starts after them.
    if (pos + length >= text.size()) return {kReplacement, length, false};
    const std::uint8_t next = byte(pos + length);
    const std::uint8_t lo = i == 0 ? low : 0x80;
    const std::uint8_t hi = i == 0 ? high : 0xBF;
    // The offending byte is not consumed, so it starts the next step: E0 80 stops at 80 (below A0)
    // with length 1, and 80 then gives its own U+FFFD.
    if (next < lo || next > hi) return {kReplacement, length, false};
    // E2 82 AC: value starts at 2, becomes (2<<6)|2 = 130, then (130<<6)|0x2C = 8364, which is
    // U+20AC.
    value = (value << 6) | (next & 0x3F);
    ++length;
  }
  return {value, length, true};
}

namespace {

std::size_t utf16_units(char32_t code_point) {
  // Code points from U+10000 take a surrogate pair. U+FFFD from an invalid subpart counts one
  // unit.
  return code_point >= 0x10000 ? 2 : 1;
}

std::string padded(std::string_view text, std::size_t length, std::size_t width) {
  std::string out(text);
  if (length < width) out.append(width - length, ' ');
  return out;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  constexpr std::uint64_t high_bits = 0x8080808080808080ULL;
  for (std::size_t pos = 0; pos < text.size();) {
    // Runs of ASCII, the bulk of most texts, need no decoding: skipped eight
    // bytes at a time.
    std::uint64_t word = 0;
    while (text.size() - pos >= sizeof word) {
      std::memcpy(&word, text.data() + pos, sizeof word);
      // A word holding any byte at or above 0x80 ends the fast scan, and bytes are then handled
      // one at a time.
      if ((word & high_bits) != 0) break;
      pos += sizeof word;
    }
    if (pos == text.size()) break;
    // Reached for a tail shorter than eight bytes, or for ASCII bytes in the word that stopped the
    // scan.
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const Utf8Decoded d = decode_utf8_at(text, pos);
    if (!d.valid) return false;
    pos += d.length;
  }
  return true;
}

std::string decode_utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Decoded d = decode_utf8_at(text, pos);
    if (d.valid) {
      // Valid sequences are copied byte for byte, not re-encoded.
      out.append(text.substr(pos, d.length));
    } else {
      out.append(kReplacementUtf8);
    }
    pos += d.length;
  }
  return out;
}

std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Decoded d = decode_utf8_at(text, pos);
    units += utf16_units(d.code_point);
    pos += d.length;
  }
  return units;
}

std::string pad_end(std::string_view text, std::size_t width) {
  return padded(text, utf16_length(text), width);
}

std::size_t code_point_columns(char32_t code_point) {
  const auto c = static_cast<UChar32>(code_point);
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return 0;
  // Printable ASCII needs no ICU lookup.
  if (c < 0x7F) return 1;
  switch (u_charType(c)) {
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_FORMAT_CHAR:
      return 0;
    default:
      break;
  }
  // Ambiguous, neutral and narrow widths all count one column.
  switch (u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH)) {
    case U_EA_WIDE:
    case U_EA_FULLWIDTH:
      return 2;
    default:
      return 1;
  }
}

std::size_t display_width(std::string_view text) {
  std::size_t columns = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Decoded d = decode_utf8_at(text, pos);
    columns += code_point_columns(d.code_point);
    pos += d.length;
  }
  return columns;
}

std::string pad_to_columns(std::string_view text, std::size_t width) {
  return padded(text, display_width(text), width);
}

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_unicode_whitespace_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Utf8Decoded d = decode_utf8_at(text, pos);
    // An invalid subpart counts as content and ends the trim.
    if (!d.valid || !is_unicode_whitespace(d.code_point)) break;
    pos += d.length;
  }
  return text.substr(pos);
}

std::string_view trim_unicode_whitespace_end(std::string_view text) {
  // An ASCII byte never belongs to a longer sequence, valid or not, so it is a
  // character boundary: decoding can start after the last ASCII character that
  // is not white space instead of at the start of a possibly huge text.
  std::size_t start = text.size();
  while (start > 0) {
    const auto byte = static_cast<unsigned char>(text[start - 1]);
    if (byte < 0x80 && !is_unicode_whitespace(byte)) break;
    --start;
  }
  std::size_t end = start;
  for (std::size_t pos = start; pos < text.size();) {
    const Utf8Decoded d = decode_utf8_at(text, pos);
    pos += d.length;
    // end moves past every step that is not white space, so only the white space after the last
    // such step is dropped. For "a" followed by E3 80 80 (U+3000), start stops at 1, U+3000 leaves
    // end at 1, and "a" remains.
    if (!d.valid || !is_unicode_whitespace(d.code_point)) end = pos;
  }
  return text.substr(0, end);
}

std::string_view trim_unicode_whitespace_both(std::string_view text) {
  return trim_unicode_whitespace_end(trim_unicode_whitespace_start(text));
}

}  // namespace korvex
