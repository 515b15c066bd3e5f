/*
 * Gives the JSON reader tests a strict comparison of parsed values and a seeded maker of JSON
 * texts, both valid and damaged. same_value walks two boost::json values side by side and builds a
 * path such as $[2].key, so a failure names the first place the values part. DocumentMaker builds
 * texts from kNumbers, kStrings, literals and newly drawn numbers, and nests arrays and objects up
 * to a depth cap. mutate then damages a finished text by overwriting, erasing, inserting or
 * cutting it short. One random engine drives every choice, so the same seed and the same order of
 * calls give the same texts.
 */
#pragma once

// Test helpers for the JSON readers: a strict value comparison and a maker
// of random JSON texts, valid and damaged, from the pieces that readers
// treat specially.

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/json/value.hpp>

namespace korvex::testing_json {

namespace json = boost::json;

// Equal values of equal kinds; doubles compared by their bits, so that -0.0
// and 0.0 differ, and objects compared in member order.
inline ::testing::AssertionResult same_value(const json::value& a, const json::value& b,
                                             const std::string& where = "$") {
  // Kinds are compared before values, so an int64 1 and a double 1.0 fail here and the message
  // names both kinds.
  if (a.kind() != b.kind()) {
    return ::testing::AssertionFailure() << where << ": kinds " << json::to_string(a.kind())
                                         << " and " << json::to_string(b.kind());
  }
  // Each case that matches returns success at once; a case that breaks falls through to the
  // failure at the end, which carries the current path.
  switch (a.kind()) {
    case json::kind::null:
      return ::testing::AssertionSuccess();
    case json::kind::bool_:
      if (a.get_bool() == b.get_bool()) return ::testing::AssertionSuccess();
      break;
    case json::kind::int64:
      if (a.get_int64() == b.get_int64()) return ::testing::AssertionSuccess();
      break;
    case json::kind::uint64:
      if (a.get_uint64() == b.get_uint64()) return ::testing::AssertionSuccess();
      break;
    case json::kind::double_:
      // Bit patterns make 0.0 and -0.0 differ, though == calls them equal; two NaNs with the same
      // bits count as equal.
      if (std::bit_cast<std::uint64_t>(a.get_double()) ==
          std::bit_cast<std::uint64_t>(b.get_double())) {
        return ::testing::AssertionSuccess();
      }
      break;
    case json::kind::string:
      if (a.get_string() == b.get_string()) return ::testing::AssertionSuccess();
      break;
    case json::kind::array: {
      const auto& x = a.get_array();
      const auto& y = b.get_array();
      // The sizes are checked first so the loop below stays in range; a length mismatch is
      // reported as values differing at the array's own path.
      if (x.size() != y.size()) break;
      for (std::size_t i = 0; i < x.size(); ++i) {
        // The child path adds the index, so the third element of the first element is reported as
        // $[0][2].
        auto r = same_value(x[i], y[i], where + "[" + std::to_string(i) + "]");
        if (!r) return r;
      }
      return ::testing::AssertionSuccess();
    }
    case json::kind::object: {
      const auto& x = a.get_object();
      const auto& y = b.get_object();
      // Equal sizes let j move in step with i without passing y.end(); members pair up by
      // position.
      if (x.size() != y.size()) break;
      // Because members pair up by position, {"a":1,"b":2} against {"b":2,"a":1} fails with keys
      // differing, though both hold the same members.
      for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
        if (i->key() != j->key()) return ::testing::AssertionFailure() << where << ": keys differ";
        // The key is added to the path as it stands, with no escaping.
        auto r = same_value(i->value(), j->value(), where + "." + std::string(i->key()));
        if (!r) return r;
      }
      return ::testing::AssertionSuccess();
    }
  }
  return ::testing::AssertionFailure() << where << ": values differ";
}

// Pieces that random documents are made of: every kind of number text the
// reader treats specially, and strings with escapes, non-ASCII characters
// and the UTF-8 faults the check must catch.
inline const std::vector<std::string> kNumbers = {"0",
                                                  "-0",
                                                  "1",
                                                  "-1",
                                                  "1.0",
                                                  "-0.0",
                                                  "0.1",
                                                  "1e2",
                                                  "1E+2",
                                                  "-1e-2",
                                                  "1e-400",
                                                  "-1e-400",
                                                  "1e400",
                                                  "-1e400",
                                                  "1.7976931348623157e308",
                                                  "2.2250738585072014e-308",
                                                  "4.9e-324",
                                                  "9223372036854775807",
                                                  "9223372036854775808",
                                                  "-9223372036854775808",
                                                  "-9223372036854775809",
                                                  "18446744073709551615",
                                                  "18446744073709551616",
                                                  "123456789012345678901234567890",
                                                  "0.30000000000000004",
                                                  "01",
                                                  "1.",
                                                  ".5",
                                                  "-",
                                                  "1e",
                                                  "2.5e-3",
                                                  "100000000000000000000e-5"};

// The first four entries are well-formed strings; value() takes object keys only from them, so
// keys never carry the faults that later entries hold.
inline const std::vector<std::string> kStrings = {R"("")",
                                                  R"("plain")",
                                                  R"("caf\u00e9 \"q\" \\ \/ \b\f\n\r\t")",
                                                  "\"café 東京 😀\"",
                                                  R"("\ud83d\ude00")",
                                                  R"("\ud800")",
                                                  R"("\udc00x")",
                                                  R"("\ud800\u0041")",
                                                  R"("\u00")",
                                                  R"("\x")",
                                                  "\"tab\tinside\"",
                                                  "\"\xC3\"",
                                                  "\"\xC0\x80\"",
                                                  "\"\xED\xA0\x80\"",
                                                  "\"\xF4\x90\x80\x80\"",
                                                  "\"\xE2\x82\"",
                                                  "\"\xFF\"",
                                                  "\"\xF0\x9F\x98\x80\"",
                                                  "\"\x80\""};

// Every choice comes from random_ through pick, which is public so that callers can build their
// own text shapes from the same sequence.
class DocumentMaker {
 public:
  explicit DocumentMaker(std::uint32_t seed) : random_(seed) {}

  std::string value(int depth) {
    // Above depth 6 only the six scalar choices remain, which ends the nesting. Below it, two of
    // the nine choices give arrays, one gives an object and six give scalars.
    const int choice = pick(depth > 6 ? 6 : 9);
    switch (choice) {
      case 0:
      case 1:
        return kNumbers[pick(kNumbers.size())];
      case 2:
      case 3:
        return kStrings[pick(kStrings.size())];
      case 4:
        return std::vector<std::string>{"true", "false", "null"}[pick(3)];
      case 5:
        return random_number();
      case 6:
      case 7: {
        std::string out = "[";
        // pick(5) gives 0 to 4, so empty arrays and objects also occur.
        const int n = pick(5);
        for (int i = 0; i < n; ++i) out += (i ? ", " : "") + value(depth + 1);
        return out + "]";
      }
      default: {
        std::string out = "{\n";
        const int n = pick(5);
        for (int i = 0; i < n; ++i) {
          out += i ? ",\n  " : "  ";
          // Each member value is made one level deeper, which moves the nesting toward the
          // scalar-only cap.
          out += kStrings[pick(4)] + ": " + value(depth + 1);
        }
        return out + "}";
      }
    }
  }

  // A text changed in one of the ways that real damage takes.
  std::string mutate(std::string text) {
    // An empty text has to return here, because pick(0) would compute n - 1 with wraparound and
    // the cases below index the text at `at`.
    if (text.empty()) return text;
    const std::size_t at = pick(text.size());
    switch (pick(5)) {
      case 0:
        // Any of the 256 byte values can land here, including ones that leave the text valid.
        text[at] = static_cast<char>(pick(256));
        break;
      case 1:
        // erase stops at the end of the text, so near the end fewer than the 1 to 3 bytes drawn
        // are removed.
        text.erase(at, 1 + pick(3));
        break;
      case 2:
        // pick(16) picks one character of the sixteen-character set.
        text.insert(at, std::string(1, "{}[],:\"\\0-e.\x80\xC3\xED "[pick(16)]));
        break;
      case 3:
        // `at` is always below the size, so the text always gets shorter, and becomes empty when
        // `at` is 0.
        text.resize(at);
        break;
      default:
        // This branch takes a pick of 4, the fifth outcome, and inserts a whole string piece,
        // valid or faulty.
        text.insert(at, kStrings[pick(kStrings.size())]);
        break;
    }
    return text;
  }

  // Draws uniformly from 0 to n - 1 inclusive; n must be at least 1.
  std::size_t pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }

 private:
  // Builds an optional sign, an integer, an optional fraction and an optional exponent. For
  // example '-', 7, '.42' and 'e' with '-350' give "-7.42e-350". Exponents reach 399 either way,
  // so some numbers overflow or underflow a double.
  std::string random_number() {
    std::string out = pick(2) ? "-" : "";
    // Half the time the integer part is a single digit, otherwise up to nine digits; to_string
    // never writes leading zeros.
    out += std::to_string(pick(2) ? pick(10) : pick(1000000000));
    if (pick(2)) out += "." + std::to_string(pick(100000));
    if (pick(2))
      out +=
          std::string("eE").substr(pick(2), 1) + (pick(2) ? "-" : "") + std::to_string(pick(400));
    return out;
  }

  // The only state; each call to pick moves it on, so any change to the order of calls changes
  // every later text.
  std::mt19937 random_;
};

}  // namespace korvex::testing_json
