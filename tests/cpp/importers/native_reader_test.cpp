/*
 * Exercises the native trial reader through import_eval_data and load_eval_files. It covers which
 * document shapes are read as trials and the exact error text when none of a list's elements looks
 * like a trial or the top level is not a list. It also covers how "passed" values are read and
 * warned about, and checks that text-valued costs and counts give the same warnings whether a
 * fixture is imported as text or loaded by path, where each warning gains the path as a prefix.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "importers/import_dispatch.h"
#include "importers/input_files.h"
#include "system/file_io.h"

namespace korvex {
namespace {

// Closing sentence shared by both shape errors, so no_member and not_a_list rebuild the reader's
// full message.
constexpr const char* kExpected =
    "Expected an array of EvalTrial objects or a supported framework export.";

// Error for a list with no element holding a listed trial member; first describes the first
// element, such as "a number" for [1, ...].
std::string no_member(const char* first) {
  return std::string(
             "Unrecognized evaluation trial format: read as Korvex trials, but no element holds a "
             "trial member (trialId, configId, configName, model, passed, costUsd, promptTokens, "
             "completionTokens or taskId); the first is ") +
         first + ". " + kExpected;
}

// Error for a top level that is neither a list nor an object with a "trials" list; document
// describes it, such as "null".
std::string not_a_list(const char* document) {
  return std::string(
             "Unrecognized evaluation trial format: read as Korvex trials, the document "
             "is ") +
         document + ", not a list of trials nor an object with a \"trials\" list. " + kExpected;
}

std::string fixture(const std::string& name) {
  return read_file_bytes(std::string(KORVEX_FIXTURES_DIR) + "/native/" + name).value();
}

TEST(NativeReader, DocumentShapes) {
  struct Case {
    const char* text;
    std::size_t trials;   // when the read succeeds
    std::string message;  // empty: succeeds
  };
  // One element with a trial member is enough to accept the whole list: the second case keeps all
  // four elements because {"passed": 0} qualifies. The long object shows that descriptions name
  // eight members and then say "and more".
  const Case cases[] = {
      {"[]", 0, ""},
      {"[1, \"x\", null, {\"passed\": 0}]", 4, ""},
      {"{\"trials\": []}", 0, ""},
      {"{\"trials\": [{}, {\"taskId\": \"t\"}], \"results\": []}", 2, ""},
      // One trial alone: a JSON Lines file of one line.
      {"{\"configId\": \"c\", \"cost_usd\": 1}", 1, ""},
      // A list that holds no trial is not trials.
      {"[1, \"x\", null, {}]", 0, no_member("a number")},
      {"[{\"foo\": 1}, {}]", 0, no_member("an object holding foo")},
      {"{\"trials\": [{}, {}], \"results\": []}", 0, no_member("an empty object")},
      {"[{\"id\": \"r\", \"name\": \"n\", \"start_time\": 1, \"end_time\": 2, \"inputs\": {}, "
       "\"outputs\": {}, \"a\": 1, \"b\": 2, \"c\": 3}]",
       0,
       no_member("an object holding id, name, start_time, end_time, inputs, outputs, a, b and "
                 "more")},
      {"{\"trial\": []}", 0, no_member("an object holding trial")},
      {"{\"trials\": {}}", 0, not_a_list("an object holding trials")},
      {"\"trials\"", 0, not_a_list("a text")},
      {"null", 0, not_a_list("null")},
  };
  // The format is forced to Korvex so detection cannot hand any case to another reader.
  for (const Case& c : cases) {
    auto trials = import_eval_data(c.text, InputFormat::Korvex);
    if (c.message.empty()) {
      ASSERT_TRUE(trials.has_value()) << c.text << ": " << trials.error();
      EXPECT_EQ(trials->size(), c.trials) << c.text;
    } else {
      ASSERT_FALSE(trials.has_value()) << c.text;
      EXPECT_EQ(trials.error(), c.message);
    }
  }
  // Text that is not valid JSON fails before any shape check; rfind at position 0 tests the
  // "Invalid JSON: " prefix.
  auto invalid = import_eval_data("[1,", InputFormat::Korvex);
  ASSERT_FALSE(invalid.has_value());
  EXPECT_EQ(invalid.error().rfind("Invalid JSON: ", 0), 0u);
}

TEST(NativeReader, ReadsTrialsWithTheirSourceObjects) {
  auto trials = import_eval_data(fixture("trials.json"), InputFormat::Auto);
  ASSERT_TRUE(trials.has_value()) << trials.error();
  ASSERT_EQ(trials->size(), 2u);
  const EvalTrial& first = (*trials)[0];
  EXPECT_EQ(first.trial_id, "t1");
  EXPECT_EQ(first.config_name, "A");
  EXPECT_EQ(first.cost_usd, 0.01);
  EXPECT_EQ(first.prompt_tokens, 100.0);
  // source_json keeps the element as read, so members the reader does not model, like "custom",
  // survive.
  ASSERT_TRUE(first.source_json.has_value());
  EXPECT_EQ(first.source_json->object().at("custom"), boost::json::value({{"kept", true}}));
  const EvalTrial& second = (*trials)[1];
  EXPECT_EQ(second.config_id, "cfg-b");
  EXPECT_EQ(second.cost_usd, 0.002);
  EXPECT_EQ(second.error_category, "timeout");

  auto wrapped = import_eval_data(fixture("wrapped_trials.json"), InputFormat::Auto);
  ASSERT_TRUE(wrapped.has_value()) << wrapped.error();
  ASSERT_EQ(wrapped->size(), 1u);
  EXPECT_EQ((*wrapped)[0].trial_id, "w1");
  EXPECT_TRUE((*wrapped)[0].passed);
}

// "passed" written as text by a script: the words read by their meaning (a non-empty text used
// to count as passed, so "false" passed), anything else as before, with a warning.
TEST(NativeReader, PassedTexts) {
  // Bare true/false/numbers/null and the texts true, false, 1 and 0 in any case read without a
  // warning, with 2 as passed. Other texts count as passed unless empty and warn once each; "
  // true" warns because the leading space is not trimmed.
  const struct {
    const char* value;
    bool passed;
    bool warned;
  } cases[] = {
      {"true", true, false},   {"\"true\"", true, false},   {"\"TRUE\"", true, false},
      {"\"1\"", true, false},  {"\"false\"", false, false}, {"\"False\"", false, false},
      {"\"0\"", false, false}, {"false", false, false},     {"0", false, false},
      {"2", true, false},      {"null", false, false},      {"\"ok\"", true, true},
      {"\"no\"", true, true},  {"\" true\"", true, true},   {"\"\"", false, true},
  };
  for (const auto& c : cases) {
    // configId makes the single element a recognised trial, so only the passed value varies.
    const std::string text = std::string(R"([{"configId":"a","passed":)") + c.value + "}]";
    std::vector<std::string> warnings;
    auto trials = import_eval_data(text, InputFormat::Korvex, &warnings);
    ASSERT_TRUE(trials.has_value()) << c.value;
    EXPECT_EQ(trials->front().passed, c.passed) << c.value;
    EXPECT_EQ(warnings.size(), c.warned ? 1u : 0u) << c.value;
  }
}

// The fixture's passed texts and text costs, read whole and read trial by trial (as a file is
// loaded), give the same trials and the same warnings.
TEST(NativeReader, TextValuesAreWarned) {
  const std::vector<std::string> expected = {
      "1 trials have a passed value Korvex does not recognise (first: \"ok\"); Korvex reads true, "
      "false, 1, 0 and the texts \"true\", \"false\" (any case), \"1\" and \"0\", and counts any "
      "other text as passed unless it is empty",
      "2 of 10 trials have a costUsd that is not a plain number (first: \"$0.01\", read as $0)",
      "1 of 10 trials have a promptTokens that is not a plain number (first: \"1,200\", read as "
      "no count)",
  };
  std::vector<std::string> warnings;
  auto trials = import_eval_data(fixture("text_values.json"), InputFormat::Auto, &warnings);
  ASSERT_TRUE(trials.has_value()) << trials.error();
  EXPECT_EQ(warnings, expected);
  std::size_t passed = 0;
  double cost = 0;
  for (const EvalTrial& trial : *trials) {
    passed += trial.passed ? 1 : 0;
    cost += trial.cost_usd;
  }
  // Text costs that are not plain numbers count as $0, so the ten trials total 0.08;
  // EXPECT_DOUBLE_EQ allows the rounding of the summed decimals.
  EXPECT_EQ(passed, 4u);
  EXPECT_DOUBLE_EQ(cost, 0.08);

  const std::string path = std::string(KORVEX_FIXTURES_DIR) + "/native/text_values.json";
  std::vector<std::string> loaded_warnings;
  // Loading the same file by path must give as many trials and the same warnings, each prefixed
  // with the path and ": ".
  auto loaded = load_eval_files({path}, InputFormat::Auto, loaded_warnings);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->size(), trials->size());
  std::vector<std::string> prefixed;
  for (const std::string& warning : expected) prefixed.push_back(path + ": " + warning);
  EXPECT_EQ(loaded_warnings, prefixed);
}

}  // namespace
}  // namespace korvex
