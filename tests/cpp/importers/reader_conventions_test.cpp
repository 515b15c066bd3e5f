/*
 * Checks the shared reading rules that every importer relies on. Most tests are tables: each
 * case's text is parsed to JSON, and an absent member is passed as a null pointer. The rules
 * covered are JavaScript-style truthiness and text conversion, number parsing, quantity reading
 * with warnings, provider inference, member lookup, synthetic ids and the pass threshold. Quantity
 * warnings reach whichever QuantityNotes is currently in scope, so each test creates one before it
 * reads. One test runs full imports through every reader by filling a template document with
 * chosen values.
 */
#include "importers/reader_conventions.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "importers/import_dispatch.h"
#include "pricing/catalog.h"
#include "records/json_text.h"

namespace korvex {
namespace {

// Unwraps the parse result without checking it, so every case text must be valid JSON.
boost::json::value json(std::string_view text) {
  return parse_json_text(text).value();
}

// Falsy values give the default: absent, null, false, 0, 0.0 and the empty string. Truthy values
// become text the way JavaScript would write them. Arrays are joined with commas, with null as
// empty and nested arrays flattened, so [null,[2,3],"a"] gives ",2,3,a". An object gives "[object
// Object]". Numbers take their shortest form, so 12.50 gives "12.5" and 1e21 gives "1e+21". The
// empty array is truthy and gives "".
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
    // An absent member is an empty optional, passed below as nullptr.
    if (c.value != nullptr) value = json(c.value);
    EXPECT_EQ(json_text_or_default(value ? &*value : nullptr, "dflt"), c.expected)
        << (c.value ? c.value : "absent");
  }
}

// Strings are trimmed, Unicode spaces included, before being read as signed decimals with an
// optional exponent and a bare leading or trailing dot. Infinity and inf spellings are accepted.
// Hex, units, comma decimals, a lone exponent, blank text, arrays and objects give no number. The
// largest 64-bit unsigned integer comes back as its nearest double.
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
  // NaN is checked apart from the table because NaN never compares equal, so EXPECT_EQ could not
  // match it.
  const boost::json::value nan_text = json("\"NaN\"");
  const std::optional<double> nan = json_to_number(&nan_text);
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));
}

// Stricter than json_to_number. A text that is not a finite plain decimal is noted and read as
// nothing. Infinity, including "1e400" overflowing to it, passes through for a cost or token count
// but is noted and dropped for a duration. Booleans count only as token counts. Null, absent and
// arrays give nothing and no note.
TEST(ReaderConventions, QuantitiesReadNumbersAndPlainDecimalTexts) {
  struct Case {
    const char* value;  // nullptr: absent member
    Quantity quantity;
    std::optional<double> expected;
    bool noted;  // a text that holds no plain decimal number
  };
  const Case cases[] = {
      {nullptr, Quantity::Cost, std::nullopt, false},
      {"null", Quantity::Cost, std::nullopt, false},
      {"0.0041", Quantity::Cost, 0.0041, false},
      {"\"0.0041\"", Quantity::Cost, 0.0041, false},
      {"\"-1.5e-3\"", Quantity::Cost, -0.0015, false},
      {"\" 12 \"", Quantity::TokenCount, 12.0, false},
      {"\"1500\"", Quantity::Duration, 1500.0, false},
      {"\"$0.01\"", Quantity::Cost, std::nullopt, true},
      {"\"1,200\"", Quantity::TokenCount, std::nullopt, true},
      {"\"12 tokens\"", Quantity::TokenCount, std::nullopt, true},
      {"\"1.2s\"", Quantity::Duration, std::nullopt, true},
      {"\"\"", Quantity::Cost, std::nullopt, true},
      {"\"nan\"", Quantity::Cost, std::nullopt, true},
      {"\"Infinity\"", Quantity::Duration, std::nullopt, true},
      {"\"1e400\"", Quantity::Duration, std::nullopt, true},
      // An infinite cost or count is that infinity, which the loaders refuse with the trial.
      {"\"1e400\"", Quantity::Cost, INFINITY, false},
      {"\"-Infinity\"", Quantity::Cost, -INFINITY, false},
      {"\"Infinity\"", Quantity::TokenCount, INFINITY, false},
      // Booleans stay token counts of 1 and 0, and are no cost or duration.
      {"true", Quantity::TokenCount, 1.0, false},
      {"false", Quantity::TokenCount, 0.0, false},
      {"true", Quantity::Cost, std::nullopt, false},
      {"[1]", Quantity::Duration, std::nullopt, false},
  };
  for (const Case& c : cases) {
    std::optional<boost::json::value> value;
    if (c.value != nullptr) value = json(c.value);
    // Created before the read so that this case's note lands here and is counted alone.
    QuantityNotes notes;
    EXPECT_EQ(read_quantity(value ? &*value : nullptr, c.quantity), c.expected)
        << (c.value ? c.value : "absent");
    std::vector<std::string> warnings;
    notes.add_warnings(warnings);
    // A noted case must yield exactly one warning.
    EXPECT_EQ(warnings.size(), c.noted ? 1u : 0u) << (c.value ? c.value : "absent");
  }
}

// Notes are grouped per kind of quantity. Two bad costs make one warning with a count of 2 that
// quotes only the first text. Each kind states its own fallback: a cost is read as $0, a token
// count as no count.
TEST(ReaderConventions, QuantityNotesWarnOncePerKindAndRestoreTheOuterNotes) {
  const boost::json::value dollars = json("\"$0.01\"");
  const boost::json::value dollar = json("\"$2\"");
  const boost::json::value words = json("\"12 tokens\"");
  const boost::json::value control = json("\"1\\u001b[31m\"");
  QuantityNotes outer;
  {
    QuantityNotes inner;
    read_quantity(&dollars, Quantity::Cost);
    read_quantity(&dollar, Quantity::Cost);
    read_quantity(&words, Quantity::TokenCount);
    std::vector<std::string> warnings;
    inner.add_warnings(warnings);
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "2 costs are not plain numbers (first: \"$0.01\", read as $0)",
                            "1 token count is not a plain number (first: \"12 tokens\", read as "
                            "no count)",
                        }));
  }
  // The inner notes are gone, so this read goes to outer, which never saw the three reads above.
  // The control character appears escaped as \x1b in the warning.
  read_quantity(&control, Quantity::Duration);
  std::vector<std::string> warnings;
  outer.add_warnings(warnings);
  EXPECT_EQ(warnings, (std::vector<std::string>{"1 duration is not a plain number (first: "
                                                "\"1\\x1b[31m\", read as no duration)"}));
}

// Every reader reads a cost, a token count and a duration written as a plain
// decimal text as its number, and warns about a cost written as "$0.01".
TEST(ReaderConventions, EveryReaderReadsNumbersWrittenAsText) {
  struct Case {
    const char* reader;
    InputFormat format;
    // COST, TOKENS and DURATION stand for the values, quoted unless in a CSV.
    const char* document;
    const char* duration;  // the duration's text; nullptr where the reader has none
    std::optional<double> duration_ms;
  };
  // Braintrust, DeepEval and LangSmith give durations in seconds, so "1.5" must come back as 1500
  // ms. The OpenTelemetry template has no DURATION marker.
  const Case cases[] = {
      {"native", InputFormat::Korvex,
       R"([{"configId":"c","model":"gpt-4o","passed":true,"costUsd":COST,"promptTokens":TOKENS,)"
       R"("durationMs":DURATION}])",
       "1500", 1500.0},
      {"promptfoo", InputFormat::Promptfoo,
       R"({"results":[{"provider":{"id":"openai:gpt-4o"},"prompt":{"label":"p"},"success":true,)"
       R"("cost":COST,"latencyMs":DURATION,"tokenUsage":{"prompt":TOKENS}}]})",
       "1500", 1500.0},
      {"braintrust", InputFormat::Braintrust,
       R"([{"id":"r1","metadata":{"model":"gpt-4o"},"scores":{"correct":1},)"
       R"("metrics":{"cost":COST,"prompt_tokens":TOKENS,"duration":DURATION}}])",
       "1.5", 1500.0},
      {"deepeval", InputFormat::Deepeval,
       R"({"test_results":[{"name":"case-1","success":true,"model":"gpt-4o","cost":COST,)"
       R"("run_duration":DURATION}]})",
       "1.5", 1500.0},
      {"csv", InputFormat::Csv,
       "config_id,model,passed,cost_usd,prompt_tokens,duration_ms\nc,gpt-4o,true,COST,TOKENS,"
       "DURATION\n",
       "1500", 1500.0},
      {"langsmith", InputFormat::Langsmith,
       R"([{"id":"r1","run_type":"llm","name":"answer","total_cost":COST,"prompt_tokens":TOKENS,)"
       R"("latency":DURATION,"extra":{"metadata":{"ls_model_name":"gpt-4o"}}}])",
       "1.5", 1500.0},
      {"opentelemetry", InputFormat::Opentelemetry,
       R"([{"traceId":"t1","spanId":"s1","name":"qa","gen_ai.request.model":"gpt-4o",)"
       R"("gen_ai.system":"openai","gen_ai.usage.cost":COST,"gen_ai.usage.input_tokens":TOKENS}])",
       nullptr, std::nullopt},
  };
  // Replaces the first occurrence of each marker, quoting the value except in CSV; a missing
  // marker is skipped. For example, "costUsd":COST with 0.0041 becomes "costUsd":"0.0041".
  const auto document = [](const Case& c, std::string_view cost, std::string_view tokens,
                           std::string_view duration) {
    const std::string quote = c.format == InputFormat::Csv ? "" : "\"";
    std::string text = c.document;
    const auto put = [&](std::string_view marker, std::string_view value) {
      const std::size_t at = text.find(marker);
      if (at == std::string::npos) return;
      text.replace(at, marker.size(), quote + std::string(value) + quote);
    };
    put("COST", cost);
    put("TOKENS", tokens);
    put("DURATION", duration);
    return text;
  };
  for (const Case& c : cases) {
    // Rates from the embedded catalog are passed so that a reader can price a trial from its
    // tokens.
    RatesInForce rates(load_embedded_catalog().rates);
    std::vector<std::string> warnings;
    // Plain decimal texts must give exact numbers and no warnings at all.
    auto plain = import_eval_data(document(c, "0.0041", "1200", c.duration ? c.duration : ""),
                                  c.format, &warnings, &rates);
    ASSERT_TRUE(plain.has_value()) << c.reader << ": " << plain.error();
    ASSERT_EQ(plain->size(), 1u) << c.reader;
    const EvalTrial& trial = plain->front();
    EXPECT_EQ(trial.cost_usd, 0.0041) << c.reader;
    // The DeepEval template has no TOKENS marker, so it has no token count to check.
    if (c.format != InputFormat::Deepeval) EXPECT_EQ(trial.prompt_tokens, 1200.0) << c.reader;
    if (c.duration != nullptr) EXPECT_EQ(trial.duration_ms, c.duration_ms) << c.reader;
    EXPECT_EQ(warnings, std::vector<std::string>{}) << c.reader;

    warnings.clear();
    auto dollars = import_eval_data(document(c, "$0.01", "7", c.duration ? c.duration : ""),
                                    c.format, &warnings, &rates);
    ASSERT_TRUE(dollars.has_value()) << c.reader << ": " << dollars.error();
    ASSERT_EQ(dollars->size(), 1u) << c.reader;
    // This branch checks the token-priced cost for OpenTelemetry: above zero and not the quoted
    // 0.01.
    if (c.format == InputFormat::Opentelemetry) {
      // A span without a readable cost is priced from its tokens instead.
      EXPECT_GT(dollars->front().cost_usd, 0.0) << c.reader;
      EXPECT_NE(dollars->front().cost_usd, 0.01) << c.reader;
    } else {
      // The other readers read the unreadable cost as 0.
      EXPECT_EQ(dollars->front().cost_usd, 0.0) << c.reader;
    }
    // Any warning is enough, as long as it quotes the raw "$0.01" text.
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [](const std::string& warning) {
      return warning.find("\"$0.01\"") != std::string::npos;
    })) << c.reader;
  }
}

// Matching is case-sensitive, so "Claude" falls to the default. "gpt" is tested before "claude".
// The o-series and Gemini matches count only when their flag is set; otherwise the last argument
// is returned.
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

// first_truthy returns the first member whose value is truthy, skipping 0, "", null and missing
// names. It returns nullptr when the value is not an object.
TEST(ReaderConventions, FirstTruthyAndMemberElse) {
  const boost::json::value object = json(R"({"a": 0, "b": "", "c": "x", "d": null})");
  EXPECT_EQ(first_truthy(&object, {"a", "b", "c"}), object.as_object().if_contains("c"));
  EXPECT_EQ(first_truthy(&object, {"a", "b", "d", "missing"}), nullptr);
  const boost::json::value not_object = json("[1]");
  EXPECT_EQ(first_truthy(&not_object, {"a"}), nullptr);

  // M, else N: N whatever it is, absent included.
  EXPECT_EQ(member_else(&object, "c", "a"), object.as_object().if_contains("c"));
  // "a" holds 0, which is falsy, so the result is "d"'s member even though it holds null.
  EXPECT_EQ(member_else(&object, "a", "d"), object.as_object().if_contains("d"));
  EXPECT_EQ(member_else(&object, "a", "missing"), nullptr);
}

// A falsy or absent id is replaced by the pattern with {} set to the index, so 0 gives
// "promptfoo-3". passes_threshold accepts 0.7 and above, rejects the double just below it and
// rejects NaN.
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
