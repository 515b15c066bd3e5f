/*
 * Checks that FieldReader converts each bound field through its OptionValue parser exactly once,
 * default text included. It also checks that the definitions built from the same binding carry
 * that parser as the check run on given values. A test-only value type counts its parser calls and
 * records the length of the text read.
 */
#include "cli/field_reader.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "cli/arg_matches.h"
#include "cli/command_definitions.h"

namespace korvex {

// A value type of a test's own, whose parser counts its calls.
struct CountedValue {
  std::size_t length = 0;
};

// Counts every call of the parser above; reset just before the reading being measured.
int counted_value_parses = 0;

template <>
struct OptionValue<CountedValue> {
  static std::expected<CountedValue, std::string> parse(std::string_view text) {
    ++counted_value_parses;
    if (text == "bad") return std::unexpected(std::string("\"bad\" is refused"));
    return CountedValue{text.size()};
  }
};

namespace {

struct CountedRecord {
  CountedValue given;
  CountedValue defaulted;
};

void bind_counted(FieldReader& r, CountedRecord& record) {
  r.bind(record.given, {.id = "given", .long_name = "--given"});
  r.bind(record.defaulted, {.id = "defaulted", .long_name = "--defaulted", .default_text = "xy"});
}

TEST(FieldReader, ReadsEachValueThroughItsTypeOnce) {
  const CommandDefinition definition{.name = "t",
                                     .args = argument_definitions<CountedRecord>(bind_counted)};
  // The definitions carry the type's check, which the parser runs on given values.
  ASSERT_NE(definition.args[0].check, nullptr);
  EXPECT_EQ(value_rejection(definition.args[0], "bad"), "\"bad\" is refused");

  ArgMatches matches;
  matches.values["given"] = {"abc"};
  std::optional<ConversionError> failure;
  FieldReader reader(definition, matches, failure, nullptr);
  // Reset after value_rejection, whose call on "bad" also ran the parser and would otherwise add
  // to the count.
  counted_value_parses = 0;
  const CountedRecord record = read_fields<CountedRecord>(reader, bind_counted);
  EXPECT_FALSE(failure.has_value());
  EXPECT_EQ(record.given.length, 3u);
  EXPECT_EQ(record.defaulted.length, 2u);
  EXPECT_EQ(counted_value_parses, 2) << "one reading per value, the default's included";
}

}  // namespace
}  // namespace korvex
