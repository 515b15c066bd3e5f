#include "importers/reader_conventions.h"

#include <cmath>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "records/json_text.h"

namespace korvex {
namespace {

boost::json::value json(std::string_view text) {
  return parse_json_text(text).value();
}

TEST(ReaderConventions, JsonTextOrDefaultTakesTruthyValuesOnly) {
  struct Case {
    const char* value;  // nullptr: absent member
    const char* expected;
  };
  const Case cases[] = {
      {nullptr, "dflt"},         {"null", "dflt"},
      {"false", "dflt"},         {"0", "dflt"},
      {"\"\"", "dflt"},          {"0.0", "dflt"},
      {"true", "true"},          {"[1,2]", "1,2"},
      {"{}", "[object Object]"}, {"[]", ""},
      {"\"id-7\"", "id-7"},      {"12.50", "12.5"},
      {"1e21", "1e+21"},         {"[null,[2,3],\"a\"]", ",2,3,a"},
  };
  for (const Case& c : cases) {
    std::optional<boost::json::value> value;
    if (c.value != nullptr) value = json(c.value);
    EXPECT_EQ(json_text_or_default(value ? &*value : nullptr, "dflt"), c.expected)
        << (c.value ? c.value : "absent");
  }
}

TEST(ReaderConventions, JsonToNumberReadsNumbersBooleansAndDecimalTexts) {
  struct Case {
    const char* value;
    std::optional<double> expected;
  };
  const Case cases[] = {
      {nullptr, std::nullopt},
      {"null", std::nullopt},
      {"true", 1.0},
      {"false", 0.0},
      {"42", 42.0},
      {"-3", -3.0},
      {"18446744073709551615", 18446744073709551615.0},
      {"2.5", 2.5},
      {"\" 42 \"", 42.0},
      {"\"1e3\"", 1000.0},
      {"\"-.5\"", -0.5},
      {"\"+7.\"", 7.0},
      {"\"\\u00a012\\u3000\"", 12.0},  // Unicode white space around the number
      {"\"Infinity\"", INFINITY},
      {"\"-inf\"", -INFINITY},
      {"\"\"", std::nullopt},
      {"\"   \"", std::nullopt},
      {"\"0x10\"", std::nullopt},
      {"\"12px\"", std::nullopt},
      {"\"1,5\"", std::nullopt},
      {"\"e5\"", std::nullopt},
      {"[1]", std::nullopt},
      {"{}", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<boost::json::value> value;
    if (c.value != nullptr) value = json(c.value);
    EXPECT_EQ(json_to_number(value ? &*value : nullptr), c.expected)
        << (c.value ? c.value : "absent");
  }
  const boost::json::value nan_text = json("\"NaN\"");
  const std::optional<double> nan = json_to_number(&nan_text);
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));
}

TEST(ReaderConventions, InferProviderTestsSubstringsInOrder) {
  struct Case {
    const char* model;
    bool o_series;
    bool gemini;
    const char* expected;
  };
  const Case cases[] = {
      {"gpt-4o", false, false, "openai"},
      {"claude-3-opus", false, false, "anthropic"},
      {"Claude-3-opus", false, false, "custom"},
      {"o3-mini", true, false, "openai"},
      {"o3-mini", false, false, "custom"},
      {"o1-preview", true, true, "openai"},
      {"gemini-1.5-pro", false, true, "google"},
      {"gemini-1.5-pro", true, false, "custom"},
      {"gpt-claude", false, false, "openai"},  // "gpt" is tested first
      {"", true, true, "custom"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(infer_provider(c.model, c.o_series, c.gemini, "custom"), c.expected) << c.model;
  }
}

TEST(ReaderConventions, FirstTruthyAndMemberElse) {
  const boost::json::value object = json(R"({"a": 0, "b": "", "c": "x", "d": null})");
  EXPECT_EQ(first_truthy(&object, {"a", "b", "c"}), object.as_object().if_contains("c"));
  EXPECT_EQ(first_truthy(&object, {"a", "b", "d", "missing"}), nullptr);
  const boost::json::value not_object = json("[1]");
  EXPECT_EQ(first_truthy(&not_object, {"a"}), nullptr);

  // M, else N: N whatever it is, absent included.
  EXPECT_EQ(member_else(&object, "c", "a"), object.as_object().if_contains("c"));
  EXPECT_EQ(member_else(&object, "a", "d"), object.as_object().if_contains("d"));
  EXPECT_EQ(member_else(&object, "a", "missing"), nullptr);
}

TEST(ReaderConventions, IdOrSyntheticAndPassThreshold) {
  const boost::json::value zero = json("0");
  const boost::json::value seven = json("7");
  EXPECT_EQ(id_or_synthetic(&zero, "promptfoo-{}", 3), "promptfoo-3");
  EXPECT_EQ(id_or_synthetic(nullptr, "csv-row-{}", 12), "csv-row-12");
  EXPECT_EQ(id_or_synthetic(&seven, "promptfoo-{}", 3), "7");

  EXPECT_TRUE(passes_threshold(0.7));
  EXPECT_TRUE(passes_threshold(1.0));
  EXPECT_FALSE(passes_threshold(0.6999999999999999));
  EXPECT_FALSE(passes_threshold(NAN));
}

}  // namespace
}  // namespace korvex
