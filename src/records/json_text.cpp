#include "records/json_text.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <fmt/format.h>
#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>

namespace korvex {
namespace {

namespace json = boost::json;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Whether the number a JSON number text stands for is 1 or more in magnitude, judged from its
// digits and its exponent however long they are: the place of the first non-zero digit plus
// the exponent (taken as beyond every mantissa once it has more than 17 significant digits). A
// zero is less than 1 whatever its exponent.
bool magnitude_at_least_one(std::string_view number) {
  constexpr std::int64_t kSaturated = 100'000'000'000'000'000;
  std::size_t i = number.empty() || number[0] != '-' ? 0 : 1;
  while (i < number.size() && number[i] == '0') ++i;
  const std::size_t leading = i;
  while (i < number.size() && is_digit(number[i])) ++i;
  // The power of ten of the first non-zero digit.
  std::int64_t place = static_cast<std::int64_t>(i - leading) - 1;
  bool zero = i == leading;
  if (i < number.size() && number[i] == '.') {
    const std::size_t fraction = ++i;
    while (i < number.size() && is_digit(number[i])) {
      if (zero && number[i] != '0') {
        zero = false;
        place = -static_cast<std::int64_t>(i - fraction) - 1;
      }
      ++i;
    }
  }
  if (zero) return false;
  std::int64_t exponent = 0;
  if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    ++i;
    const bool negative = i < number.size() && number[i] == '-';
    if (i < number.size() && (number[i] == '+' || number[i] == '-')) ++i;
    for (; i < number.size() && is_digit(number[i]); ++i) {
      exponent = std::min(exponent * 10 + (number[i] - '0'), kSaturated);
    }
    if (negative) exponent = -exponent;
  }
  return place + exponent >= 0;
}

// Builds the value directly on a value_stack, like Boost's own parser, but
// converts every non-integer number from its text with std::from_chars: Boost
// 1.81 computes doubles itself and is not always correctly rounded.
class ValueHandler {
 public:
  static constexpr std::size_t max_object_size = json::object::max_size();
  static constexpr std::size_t max_array_size = json::array::max_size();
  static constexpr std::size_t max_key_size = json::string::max_size();
  static constexpr std::size_t max_string_size = json::string::max_size();

  // The stack's own work space comes from the heap (and `temp`); the values
  // it builds are allocated from `storage`.
  ValueHandler(unsigned char* temp, std::size_t temp_size, json::storage_ptr storage)
      : stack_(json::storage_ptr(), temp, temp_size) {
    stack_.reset(std::move(storage));
  }

  json::value release() { return stack_.release(); }

  bool on_document_begin(json::error_code&) { return true; }
  bool on_document_end(json::error_code&) { return true; }
  bool on_object_begin(json::error_code&) { return true; }
  bool on_object_end(std::size_t n, json::error_code&) {
    stack_.push_object(n);
    return true;
  }
  bool on_array_begin(json::error_code&) { return true; }
  bool on_array_end(std::size_t n, json::error_code&) {
    stack_.push_array(n);
    return true;
  }
  bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
    stack_.push_chars(s);
    return true;
  }
  bool on_key(json::string_view s, std::size_t, json::error_code&) {
    stack_.push_key(s);
    return true;
  }
  bool on_string_part(json::string_view s, std::size_t, json::error_code&) {
    stack_.push_chars(s);
    return true;
  }
  bool on_string(json::string_view s, std::size_t, json::error_code&) {
    stack_.push_string(s);
    return true;
  }
  bool on_number_part(json::string_view s, json::error_code&) {
    number_parts_.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t i, json::string_view, json::error_code&) {
    number_parts_.clear();
    stack_.push_int64(i);
    return true;
  }
  bool on_uint64(std::uint64_t u, json::string_view, json::error_code&) {
    number_parts_.clear();
    stack_.push_uint64(u);
    return true;
  }
  bool on_double(double, json::string_view s, json::error_code& ec) {
    std::string_view text(s.data(), s.size());
    if (!number_parts_.empty()) {
      number_parts_.append(s.data(), s.size());
      text = number_parts_;
    }
    double exact = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), exact);
    if (result.ec == std::errc::result_out_of_range) {
      // from_chars reports both overflow and underflow this way: a number
      // of 1 or more is beyond the double range, an error; a smaller one
      // rounds to zero. Told apart from the text itself, not from Boost's
      // approximation, so that no Boost release changes the answer.
      if (magnitude_at_least_one(text)) {
        ec = json::error::exponent_overflow;
        return false;
      }
      exact = text.front() == '-' ? -0.0 : 0.0;
    }
    number_parts_.clear();
    stack_.push_double(exact);
    return true;
  }
  bool on_bool(bool b, json::error_code&) {
    stack_.push_bool(b);
    return true;
  }
  bool on_null(json::error_code&) {
    stack_.push_null();
    return true;
  }
  bool on_comment_part(json::string_view, json::error_code&) { return true; }
  bool on_comment(json::string_view, json::error_code&) { return true; }

 private:
  json::value_stack stack_;
  std::string number_parts_;
};

bool is_structural(char c) {
  return c == '[' || c == ']' || c == '{' || c == '}' || c == ',' || c == ':' || c == '"';
}

// What the grammar allows next at some point of a document.
enum class Expect { value, value_or_close, key_or_close, key, colon, comma_or_close, done };

// The syntactic situation at a byte offset of a document that is valid up to
// that offset. Only computed when reading failed, to name the reason.
struct ScanState {
  std::vector<bool> containers;  // true for an object, false for an array
  Expect expect = Expect::value;
  bool in_string = false;
  bool string_is_key = false;
  bool escape_pending = false;
  bool in_token = false;
  std::size_t token_start = 0;
};

void finish_value(ScanState& state, bool was_key) {
  if (state.containers.empty())
    state.expect = Expect::done;
  else if (was_key)
    state.expect = Expect::colon;
  else
    state.expect = Expect::comma_or_close;
}

ScanState scan_to(std::string_view text, std::size_t offset) {
  ScanState state;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    const char c = text[i];
    if (state.in_string) {
      if (state.escape_pending) {
        state.escape_pending = false;
      } else if (c == '\\') {
        state.escape_pending = true;
      } else if (c == '"') {
        state.in_string = false;
        finish_value(state, state.string_is_key);
      }
      continue;
    }
    if (state.in_token) {
      if (!is_json_whitespace(c) && !is_structural(c)) continue;
      state.in_token = false;
      finish_value(state, false);
    }
    if (is_json_whitespace(c)) continue;
    switch (c) {
      case '"':
        state.in_string = true;
        state.string_is_key = state.expect == Expect::key || state.expect == Expect::key_or_close;
        break;
      case '[':
        state.containers.push_back(false);
        state.expect = Expect::value_or_close;
        break;
      case '{':
        state.containers.push_back(true);
        state.expect = Expect::key_or_close;
        break;
      case ']':
      case '}':
        if (!state.containers.empty()) state.containers.pop_back();
        finish_value(state, false);
        break;
      case ',':
        state.expect =
            !state.containers.empty() && state.containers.back() ? Expect::key : Expect::value;
        break;
      case ':':
        state.expect = Expect::value;
        break;
      default:
        state.in_token = true;
        state.token_start = i;
        break;
    }
  }
  return state;
}

std::string_view eof_reason(const ScanState& state) {
  if (state.in_string) return "EOF while parsing a string";
  if (state.containers.empty()) return "EOF while parsing a value";
  return state.containers.back() ? "EOF while parsing an object" : "EOF while parsing a list";
}

std::string_view syntax_reason(std::string_view text, std::size_t offset, const ScanState& state) {
  const unsigned char c = offset < text.size() ? static_cast<unsigned char>(text[offset]) : 0;
  if (state.in_string) {
    if (state.escape_pending) return "invalid escape";
    if (c < 0x20) return "control character (\\u0000-\\u001F) found while parsing a string";
    if (c >= 0x80) return "invalid UTF-8 in string";
    return "invalid unicode code point";
  }
  if (state.in_token) {
    const char first = text[state.token_start];
    return first == '-' || (first >= '0' && first <= '9') ? "invalid number" : "invalid literal";
  }
  switch (state.expect) {
    case Expect::value:
      return c == ']' ? "trailing comma" : "expected value";
    case Expect::value_or_close:
      return "expected value";
    case Expect::key:
      return c == '}' ? "trailing comma" : "key must be a string";
    case Expect::key_or_close:
      return "key must be a string";
    case Expect::colon:
      return "expected `:`";
    case Expect::comma_or_close:
      return state.containers.back() ? "expected `,` or `}`" : "expected `,` or `]`";
    case Expect::done:
      break;
  }
  return "trailing characters";
}

std::string error_reason(std::string_view text, std::size_t offset, const json::error_code& ec) {
  if (ec == json::error::exponent_overflow) return "number out of range";
  if (ec == json::error::too_deep) return "recursion limit exceeded";
  if (ec == json::error::expected_hex_digit || ec == json::error::expected_utf16_escape)
    return "invalid escape";
  if (ec == json::error::illegal_leading_surrogate || ec == json::error::illegal_trailing_surrogate)
    return "invalid unicode code point";
  if (ec == json::error::incomplete) return std::string(eof_reason(scan_to(text, offset)));
  if (ec == json::error::syntax)
    return std::string(syntax_reason(text, offset, scan_to(text, offset)));
  return ec.message();
}

// "at line L column C" for a byte offset: lines split at line feeds, the
// column counted in characters, so a multi-byte character counts once.
std::string position_text(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n') {
      ++line;
      column = 1;
    } else if ((byte & 0xC0) != 0x80) {
      ++column;
    }
  }
  return fmt::format("at line {} column {}", line, column);
}

std::string error_text(std::string_view reason, std::string_view text, std::size_t offset) {
  return fmt::format("{} {}", reason, position_text(text, offset));
}

// The exponent of a JSON number counts by its value, however many digits
// it has: 1e00000000001 is 10, a zero is zero whatever its exponent
// (0E+9001042867201 and -0e-04999999999999 are 0 and -0), 0.1e-99999999999
// rounds to zero like 1e-400, and 1e99999999999 is out of range like 1e400.
// Boost releases differ beyond the int range: some give up on such an
// exponent before the value is known, at a place inside it. This gives a
// copy of the text in which every exponent of more than nine digits outside
// strings is written with nine digits or fewer and the same outcome: its
// significant digits when they are few enough, else 999999999 with its
// sign (which no mantissa of fewer than a hundred million digits can bring
// back into range); the freed places are filled with spaces so that every
// offset, and so every line and column of an error, stays the same. Nothing
// when there is none. Spaces after a number are JSON white space, so a
// document stays valid or invalid as it was.
std::optional<std::string> with_long_exponents_shortened(std::string_view text) {
  // Boost reads exponents of up to nine digits whatever the mantissa.
  constexpr std::size_t kSafeExponentDigits = 9;
  constexpr std::size_t kLongestMantissa = 100'000'000;
  std::optional<std::string> copy;
  const std::size_t n = text.size();
  bool in_string = false;
  std::size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        i += 2;
        continue;
      }
      in_string = c != '"';
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = true;
      ++i;
      continue;
    }
    if (c != '-' && !is_digit(c)) {
      ++i;
      continue;
    }
    std::size_t end = c == '-' ? i + 1 : i;
    const std::size_t mantissa = end;
    bool zero = true;
    while (end < n && (is_digit(text[end]) || text[end] == '.')) {
      if (text[end] >= '1' && text[end] <= '9') zero = false;
      ++end;
    }
    const std::size_t mantissa_size = end - mantissa;
    if (mantissa_size > 0 && end < n && (text[end] == 'e' || text[end] == 'E')) {
      std::size_t digits = end + 1;
      if (digits < n && (text[digits] == '+' || text[digits] == '-')) ++digits;
      end = digits;
      while (end < n && is_digit(text[end])) ++end;
      std::size_t significant = digits;
      while (significant < end && text[significant] == '0') ++significant;
      std::string_view exponent;
      if (zero || significant == end) {
        exponent = "0";
      } else if (end - significant <= kSafeExponentDigits) {
        exponent = text.substr(significant, end - significant);
      } else if (mantissa_size < kLongestMantissa) {
        exponent = "999999999";
      }
      if (end - digits > kSafeExponentDigits && !exponent.empty()) {
        if (!copy) copy.emplace(text);
        const auto place = copy->begin() + static_cast<std::ptrdiff_t>(digits);
        std::fill(std::copy(exponent.begin(), exponent.end(), place),
                  copy->begin() + static_cast<std::ptrdiff_t>(end), ' ');
      }
    }
    i = std::max(end, i + 1);
  }
  return copy;
}

// One pass of Boost's parser over `text`, which is `original` or its copy
// with long exponents shortened; `ec` is left holding its error. An error is
// named from `original`, where a shortened number runs on as it was written,
// and a number out of range is reported at its end there, wherever Boost
// stopped within its digits.
std::expected<json::value, std::string> read_with_boost_once(std::string_view text,
                                                             std::string_view original,
                                                             json::storage_ptr storage,
                                                             bool check_utf8,
                                                             json::error_code& ec) {
  json::parse_options options;
  options.max_depth = max_json_depth;
  options.allow_comments = false;
  options.allow_trailing_commas = false;
  options.allow_invalid_utf8 = !check_utf8;

  unsigned char temp[BOOST_JSON_STACK_BUFFER_SIZE];
  json::basic_parser<ValueHandler> parser(options, temp, sizeof temp, std::move(storage));
  std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  if (ec == json::error::exponent_overflow) {
    while (used < original.size() && is_digit(original[used])) ++used;
  }
  if (ec) return std::unexpected(error_text(error_reason(original, used, ec), original, used));
  if (used < text.size()) return std::unexpected(error_text("trailing characters", original, used));
  return parser.handler().release();
}

// Reads the text with Boost's parser. With `check_utf8` false, the bytes of
// strings are taken as they are: only for text known to be well-formed.
std::expected<json::value, std::string> read_with_boost(std::string_view text,
                                                        json::storage_ptr storage,
                                                        bool check_utf8) {
  json::error_code ec;
  auto document = read_with_boost_once(text, text, storage, check_utf8, ec);
  if (ec != json::error::exponent_overflow) return document;
  // Rare: only a text with a number out of range gets here.
  const std::optional<std::string> shortened = with_long_exponents_shortened(text);
  if (!shortened) return document;
  return read_with_boost_once(*shortened, text, std::move(storage), check_utf8, ec);
}

// The length of the run of ASCII bytes at the start of [p, end), give or take:
// it may stop short of the first non-ASCII byte, never beyond it. Skips
// sixteen bytes at a time with SSE2 where the compiler targets it (every
// x86-64), eight at a time otherwise.
std::size_t ascii_prefix(const unsigned char* p, const unsigned char* end) {
  const unsigned char* const start = p;
#ifdef __SSE2__
  while (end - p >= 16) {
    const auto mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
    if (mask != 0) return static_cast<std::size_t>(p - start) + std::countr_zero(mask);
    p += 16;
  }
#else
  constexpr std::uint64_t high_bits = 0x8080808080808080ULL;
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if ((word & high_bits) != 0) break;
    p += 8;
  }
#endif
  return static_cast<std::size_t>(p - start);
}

}  // namespace

namespace detail {

std::optional<std::size_t> first_ill_formed_utf8(std::string_view text) {
  const auto* const start = reinterpret_cast<const unsigned char*>(text.data());
  const auto* p = start;
  const auto* const end = p + text.size();
  while (p < end) {
    // Most of a JSON export is ASCII: skip it in blocks.
    p += ascii_prefix(p, end);
    if (p == end) break;
    const unsigned char lead = *p;
    if (lead < 0x80) {
      ++p;
      continue;
    }
    // The well-formed sequences: the second byte's range depends on the
    // lead byte, which rules out overlong forms, surrogates (ED A0..BF) and
    // code points above U+10FFFF.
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
      return static_cast<std::size_t>(p - start);
    }
    if (static_cast<std::size_t>(end - p) < length) return static_cast<std::size_t>(p - start);
    if (p[1] < low || p[1] > high) return static_cast<std::size_t>(p - start);
    for (std::size_t k = 2; k < length; ++k) {
      if (p[k] < 0x80 || p[k] > 0xBF) return static_cast<std::size_t>(p - start);
    }
    p += length;
  }
  return std::nullopt;
}

bool is_well_formed_utf8(std::string_view text) {
  return !first_ill_formed_utf8(text);
}

std::expected<json::value, std::string> read_json_document_reference(std::string_view text) {
  return read_with_boost(text, json::storage_ptr(), true);
}

}  // namespace detail

std::expected<json::value, std::string> read_json_document(std::string_view text,
                                                           json::storage_ptr storage) {
  // Boost checks the UTF-8 of strings byte by byte as it reads them. A
  // separate pass over the whole text that skips ASCII in blocks costs less,
  // so Boost reads a well-formed text without its own check: its check could
  // not have failed, so the result is the same. Otherwise the text is read
  // with Boost's check, which stops at the first fault in reading order and
  // so gives the same error, reason and place, as always.
  const bool well_formed = detail::is_well_formed_utf8(text);
  return read_with_boost(text, std::move(storage), !well_formed);
}

std::optional<std::pair<json::value, std::size_t>> read_json_value_prefix(std::string_view text,
                                                                          json::storage_ptr storage,
                                                                          std::size_t depth) {
  if (depth >= max_json_depth) return std::nullopt;
  json::parse_options options;
  options.max_depth = max_json_depth - depth;
  options.allow_comments = false;
  options.allow_trailing_commas = false;
  options.allow_invalid_utf8 = true;

  unsigned char temp[BOOST_JSON_STACK_BUFFER_SIZE];
  json::basic_parser<ValueHandler> parser(options, temp, sizeof temp, std::move(storage));
  json::error_code ec;
  // A value followed by more text is complete when its end is reached
  // (Boost then reports how much it used); only one that runs to the end
  // of the text needs the end of input to be complete.
  std::size_t used = parser.write_some(true, text.data(), text.size(), ec);
  if (!ec && !parser.done()) used += parser.write_some(false, nullptr, 0, ec);
  if (ec || !parser.done()) return std::nullopt;
  return std::pair<json::value, std::size_t>(parser.handler().release(), used);
}

std::expected<json::value, std::string> parse_json_text(std::string_view text,
                                                        json::storage_ptr storage) {
  auto document = read_json_document(text, std::move(storage));
  if (!document) return std::unexpected("Invalid JSON: " + document.error());
  return document;
}

}  // namespace korvex
