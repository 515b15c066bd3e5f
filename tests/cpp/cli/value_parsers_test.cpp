#include "cli/value_parsers.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/command_definitions.h"

namespace korvex {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(ParseNumberValue, AcceptsTheLongestNumericPrefix) {
  const struct {
    std::string text;
    double expected;
  } cases[] = {
      {"0.9", 0.9},        {"   0.9", 0.9},  {"0.9abc", 0.9},      {".5", 0.5},
      {"5.", 5},           {"1e-3", 0.001},  {"1e", 1},            {"1.5.3", 1.5},
      {"-0.5", -0.5},      {"+2", 2},        {"Infinity", kInfinity}, {"-Infinity", -kInfinity},
      {"1e400", kInfinity}, {"\t\n7", 7},
  };
  for (const auto& c : cases) {
    const auto result = parse_number_value(c.text);
    ASSERT_TRUE(result.has_value()) << c.text;
    EXPECT_EQ(*result, c.expected) << c.text;
  }
}

TEST(ParseNumberValue, RejectsTextWithoutDigits) {
  for (const std::string text : {"abc", "", "-", "e5", "infinity", ".", "+.e1"}) {
    const auto result = parse_number_value(text);
    ASSERT_FALSE(result.has_value()) << text;
    EXPECT_EQ(result.error(), "\"" + text + "\" is not a number");
  }
}

TEST(ParseCountValue, ReadsLeadingDigitsAndSaturates) {
  const struct {
    std::string text;
    std::uint64_t expected;
  } cases[] = {
      {"12", 12},
      {"12abc", 12},
      {"12.9", 12},
      {"+7", 7},
      {"1e3", 1},
      {"-0", 0},
      {"  3", 3},
      {"99999999999999999999", 9223372036854775807ULL},
      {"9223372036854775807", 9223372036854775807ULL},
  };
  for (const auto& c : cases) {
    const auto result = parse_count_value(c.text);
    ASSERT_TRUE(result.has_value()) << c.text;
    EXPECT_EQ(*result, c.expected) << c.text;
  }
}

TEST(ParseCountValue, RejectsNegativeAndNonIntegerText) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"-1", "\"-1\" must be a non-negative integer"},
      {"-99999999999999999999", "\"-99999999999999999999\" must be a non-negative integer"},
      {"abc", "\"abc\" is not an integer"},
      {"", "\"\" is not an integer"},
      {".5", "\".5\" is not an integer"},
      {"-", "\"-\" is not an integer"},
  };
  for (const auto& c : cases) {
    const auto result = parse_count_value(c.text);
    ASSERT_FALSE(result.has_value()) << c.text;
    EXPECT_EQ(result.error(), c.message);
  }
}

TEST(ParseIntegerValue, AcceptsNegativeValuesAndSaturatesAtBothEnds) {
  const struct {
    std::string text;
    std::int64_t expected;
  } cases[] = {
      {"-5", -5},
      {"128000", 128000},
      {"-1", -1},
      {"99999999999999999999", std::numeric_limits<std::int64_t>::max()},
      {"-99999999999999999999", std::numeric_limits<std::int64_t>::min()},
  };
  for (const auto& c : cases) {
    const auto result = parse_integer_value(c.text);
    ASSERT_TRUE(result.has_value()) << c.text;
    EXPECT_EQ(*result, c.expected) << c.text;
  }
  const auto rejected = parse_integer_value("x");
  ASSERT_FALSE(rejected.has_value());
  EXPECT_EQ(rejected.error(), "\"x\" is not an integer");
}

TEST(ParseFormatValue, TakesTheFormatNamesExactly) {
  EXPECT_EQ(parse_format_value("otel"), InputFormat::Opentelemetry);
  EXPECT_EQ(parse_format_value("opentelemetry"), InputFormat::Opentelemetry);
  EXPECT_EQ(parse_format_value("korvex"), InputFormat::Korvex);
  EXPECT_EQ(parse_format_value("auto"), InputFormat::Auto);
  for (const std::string text : {"CSV", " csv", "Auto"}) {
    const auto result = parse_format_value(text);
    ASSERT_FALSE(result.has_value()) << text;
    EXPECT_EQ(result.error(), "Unknown format \"" + text +
                                  "\". Use one of: auto, promptfoo, langsmith, braintrust, "
                                  "deepeval, csv, korvex, opentelemetry.");
  }
}

TEST(EnumerationValues, MatchExactlyAndListTheValuesInOrder) {
  EXPECT_EQ(parse_enum_value<GatingMode>("informational"), GatingMode::Informational);
  EXPECT_EQ(parse_enum_value<BaselineStrategy>("merge-queue"), BaselineStrategy::MergeQueue);
  EXPECT_EQ(parse_enum_value<BaselineMode>("auto"), BaselineMode::Auto);
  EXPECT_EQ(parse_enum_value<PrCommentMode>("never"), PrCommentMode::Never);
  EXPECT_EQ(enum_value_name(BaselineStrategy::PromotePr), "promote-pr");
  EXPECT_EQ(enum_value_name(GatingMode::Off), "off");

  const struct {
    ValueKind kind;
    std::string text;
    std::string message;
  } rejected[] = {
      {ValueKind::GatingMode, "Informational", "Informational not in {hard,informational,off}"},
      {ValueKind::GatingMode, "soft", "soft not in {hard,informational,off}"},
      {ValueKind::GatingMode, "warn", "warn not in {hard,informational,off}"},
      {ValueKind::BaselineStrategy, "merge_queue",
       "merge_queue not in {merge-queue,post-merge,promote-pr}"},
      {ValueKind::BaselineMode, "", " not in {none,file,auto}"},
      {ValueKind::PrCommentMode, "Auto", "Auto not in {auto,always,never}"},
      {ValueKind::Boolean, "yes", "yes not in {true,false}"},
      {ValueKind::Boolean, "TRUE", "TRUE not in {true,false}"},
  };
  for (const auto& c : rejected) {
    EXPECT_EQ(value_rejection(c.kind, c.text), c.message) << c.text;
  }
  EXPECT_EQ(value_rejection(ValueKind::Boolean, "false"), std::nullopt);
  EXPECT_EQ(value_rejection(ValueKind::GatingMode, "off"), std::nullopt);
  EXPECT_EQ(value_rejection(ValueKind::Text, "anything"), std::nullopt);
}

}  // namespace
}  // namespace korvex
