#include "records/text_width.h"

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace korvex {
namespace {

const std::string kFFFD = "\xEF\xBF\xBD";
const std::string kGrin = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units

TEST(DecodeUtf8Lossy, OneReplacementPerMaximalInvalidSubpart) {
  // Cases from the Unicode Standard's discussion of U+FFFD substitution.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain \xC3\xA9 " + kGrin, "plain \xC3\xA9 " + kGrin},
      {"\x80", kFFFD},                                      // lone continuation
      {"\x80\x80", kFFFD + kFFFD},                          // each one alone
      {"\xC0\xAF", kFFFD + kFFFD},                          // overlong lead never starts a sequence
      {"\xE0\x80\x80", kFFFD + kFFFD + kFFFD},              // E0 needs A0..BF next
      {"\xED\xA0\x80", kFFFD + kFFFD + kFFFD},              // surrogate
      {"\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},  // above U+10FFFF
      {"\xF5", kFFFD},
      {"\xE2\x82", kFFFD},  // truncated at the end
      {"\xE2\x82"
       "a",
       kFFFD + "a"},  // truncated before ASCII
      {"\xF0\x9F\x98"
       "\xF0\x9F\x98\x80",
       kFFFD + kGrin},
      {"a\xFF"
       "b",
       "a" + kFFFD + "b"},
      {std::string("\0", 1), std::string("\0", 1)},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(decode_utf8_lossy(input), expected);
    EXPECT_EQ(is_valid_utf8(input), input == expected);
  }
}

TEST(Utf16Width, LengthAndPad) {
  EXPECT_EQ(utf16_length(""), 0u);
  EXPECT_EQ(utf16_length("abc"), 3u);
  EXPECT_EQ(utf16_length("\xC3\xA9\xE2\x82\xAC"), 2u);  // é €
  EXPECT_EQ(utf16_length("a" + kGrin), 3u);
  EXPECT_EQ(utf16_length("\xE2\x82"), 1u);  // an invalid subpart counts as its U+FFFD

  const std::vector<std::tuple<std::string, std::size_t, std::string>> pads = {
      {"ab", 4, "ab  "}, {"abcdef", 3, "abcdef"}, {kGrin, 3, kGrin + " "}, {kGrin, 2, kGrin},
      {"", 1, " "},
  };
  for (const auto& [text, width, expected] : pads) EXPECT_EQ(pad_end(text, width), expected);
}

TEST(DisplayWidth, CountsTerminalColumns) {
  const std::string kHan = "\xE4\xB8\xAD";       // 中, wide
  const std::string kFullA = "\xEF\xBC\xA1";     // Ａ, full-width
  const std::string kAcute = "\xCC\x81";         // combining acute accent
  const std::string kJoiner = "\xE2\x80\x8D";    // zero-width joiner
  const std::string kHalfKana = "\xEF\xBD\xB1";  // ｱ, half-width
  const std::vector<std::pair<std::string, std::size_t>> widths = {
      {"", 0},         {"abc", 3},        {kHan + kHan, 4},         {kFullA, 2},
      {kGrin, 2},      {"e" + kAcute, 1}, {"a" + kJoiner + "b", 2}, {kHalfKana, 1},
      {"\xC3\xA9", 1}, {"\xE2\x82", 1},   {"\xE2\x9C\x94", 1},
  };
  for (const auto& [text, columns] : widths) EXPECT_EQ(display_width(text), columns) << text;

  // Names in Chinese and in Latin letters end their column at the same place.
  EXPECT_EQ(pad_to_columns(kHan + kHan + kHan, 8), kHan + kHan + kHan + "  ");
  EXPECT_EQ(pad_to_columns("abc", 8), "abc     ");
  EXPECT_EQ(pad_to_columns(kHan + kHan, 3), kHan + kHan);
}

TEST(TrimUnicodeWhitespace, RemovesTheWhiteSpaceSetOnly) {
  const std::string every_space =
      "\t\n\v\f\r \xC2\x85\xC2\xA0\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9"
      "\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80";
  EXPECT_EQ(trim_unicode_whitespace(every_space + "a b" + every_space), "a b");
  EXPECT_EQ(trim_unicode_whitespace_start(every_space + "x "), "x ");
  EXPECT_EQ(trim_unicode_whitespace_end(" x" + every_space), " x");
  EXPECT_EQ(trim_unicode_whitespace(every_space), "");
  // Not White_Space: U+200B zero width space, U+FEFF, U+180E.
  for (const std::string kept : {"\xE2\x80\x8B", "\xEF\xBB\xBF", "\xE1\xA0\x8E"}) {
    EXPECT_EQ(trim_unicode_whitespace(" " + kept + " "), kept);
  }
  // Invalid bytes are not white space and are kept as they are.
  EXPECT_EQ(trim_unicode_whitespace(" \xC2 "), "\xC2");
}

}  // namespace
}  // namespace korvex
