#include "python/text_forms.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include <fmt/core.h>
#include <unicode/uchar.h>

#include "records/number_text.h"

namespace korvex::python {

namespace {

// Returned for every ill-formed byte, one replacement per byte skipped.
constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes one UTF-8 sequence at `pos`; an ill-formed byte gives U+FFFD and is skipped alone.
char32_t next_code_point(std::string_view text, std::size_t& pos) {
  // Requires pos < text.size(). A failure always advances one byte, so the bytes after a bad lead
  // are decoded afresh: "\xC3A" gives U+FFFD, then 'A'.
  const auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t length = 0;
  char32_t code = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    // Leads 0xC0 and 0xC1 could only start overlong forms, so they fall to the ill-formed branch
    // along with the stray continuation bytes 0x80 to 0xBF and the bytes 0xF5 and up.
    length = 2, code = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07, minimum = 0x10000;
  } else {
    ++pos;
    return kReplacementCharacter;
  }
  // A sequence cut short by the end of the text yields one replacement for its lead alone.
  if (pos + length > text.size()) {
    ++pos;
    return kReplacementCharacter;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[pos + i]);
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return kReplacementCharacter;
    }
    // Six payload bits come from each continuation byte: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    code = (code << 6) | (next & 0x3F);
  }
  // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800), code points past U+10FFFF (F4 90
  // 80 80), and UTF-16 surrogates (ED A0 80 is 0xD800).
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    ++pos;
    return kReplacementCharacter;
  }
  pos += length;
  return code;
}

// Inverse of next_code_point. quoted_text passes only code points that next_code_point produced,
// all at most U+10FFFF, so four bytes always suffice.
void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool needs_unicode_escape(char32_t code) {
  // The ASCII space is a space separator and would otherwise be escaped.
  if (code == U' ') return false;
  const auto c = static_cast<UChar32>(code);
  // Checked before the category switch because combining marks such as U+0301 have a category that
  // the switch lets through.
  if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) return true;
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return true;
    default:
      return false;
  }
}

std::string non_finite_text(double value) {
  // Tested first, so a NaN with its sign bit set still gives "NaN".
  if (std::isnan(value)) return "NaN";
  return value < 0 ? "-inf" : "inf";
}

}  // namespace

std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t code = next_code_point(text, pos);
    switch (code) {
      case U'\\':
        out += "\\\\";
        continue;
      case U'"':
        out += "\\\"";
        continue;
      case U'\t':
        out += "\\t";
        continue;
      case U'\r':
        out += "\\r";
        continue;
      case U'\n':
        out += "\\n";
        continue;
      case U'\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    if (needs_unicode_escape(code)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(code));
    } else {
      append_utf8(out, code);
    }
  }
  out += '"';
  return out;
}

std::string number_text(double value) {
  if (!std::isfinite(value)) return non_finite_text(value);
  // The sign is taken apart from the digits so that -0.0 keeps it: shortest_digits sees 0 and the
  // result starts with "-".
  const std::string sign = std::signbit(value) ? "-" : "";
  return sign + positional_text(shortest_digits(std::fabs(value)));
}

std::string debug_number_text(double value) {
  if (!std::isfinite(value)) return non_finite_text(value);
  return float_literal_text(value, -4);
}

std::string fixed_text(double value, int decimals) {
  if (!std::isfinite(value)) return non_finite_text(value);
  // The exact binary value has at most 309 integer digits; to_chars rounds it exactly,
  // ties to even.
  std::string buffer(static_cast<std::size_t>(330 + decimals), '\0');
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                    std::chars_format::fixed, decimals);
  // Trims the buffer to the bytes to_chars wrote; the rest were NUL padding.
  buffer.resize(static_cast<std::size_t>(result.ptr - buffer.data()));
  // Adds '-' only where to_chars left it out, so a sign is never doubled.
  if (std::signbit(value) && buffer.front() != '-') buffer.insert(buffer.begin(), '-');
  return buffer;
}

std::string integer_text(std::uint64_t value) {
  return std::to_string(value);
}

std::string flag_text(bool value) {
  return value ? "true" : "false";
}

}  // namespace korvex::python
