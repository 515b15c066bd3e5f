/*
 * Tests the trial record layer. trial_from_json reads a JSON record into an EvalTrial, taking
 * camelCase keys with some snake_case fallbacks and coercing loose value types. trial_to_json
 * writes a trial in a fixed field order. When the trial kept its source_json, it instead patches
 * only cost and steps into that source. The non-finite checks name the first cost or token count
 * that is NaN or infinite. The helpers document, read and written chain parse_json_text,
 * trial_from_json and compact to_json_text, so each case is one JSON text in and one text out.
 */
#include "records/trial.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/json_text.h"
#include "records/json_writer.h"

namespace korvex {
namespace {

namespace json = boost::json;

constexpr double kInf = std::numeric_limits<double>::infinity();

// A parse failure counts as a test failure but still returns a null value, so the caller carries
// on and reads an empty trial.
json::value document(const std::string& text) {
  auto value = parse_json_text(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : json::value();
}

EvalTrial read(const std::string& text) {
  return trial_from_json(document(text));
}

// Compact form, so key order and number layout can be compared as a single string.
std::string written(const EvalTrial& trial) {
  return to_json_text(trial_to_json(trial), false);
}

// Sets only the fields the step tests need; every other field keeps TrialStep's default.
TrialStep make_step(std::string name, std::string model, double cost = 0) {
  TrialStep step;
  step.step = std::move(name);
  step.model = std::move(model);
  step.cost_usd = cost;
  return step;
}

TEST(TrialFromJson, ValuesThatAreNotObjectsGiveAnEmptyTrial) {
  // Non-object input gives defaults and an empty source_json object. Writing back therefore
  // patches that empty source and yields only the costUsd member.
  for (const std::string text : {"42", "\"text\"", "null", "[1,2]", "true"}) {
    const EvalTrial trial = read(text);
    EXPECT_EQ(trial.config_id, "") << text;
    EXPECT_EQ(trial.config_name, "");
    EXPECT_EQ(trial.model, "");
    EXPECT_EQ(trial.provider, "");
    EXPECT_EQ(trial.cost_usd, 0);
    EXPECT_FALSE(trial.passed);
    EXPECT_FALSE(trial.trial_id || trial.task_id || trial.prompt_version || trial.error_category ||
                 trial.error_message || trial.duration_ms || trial.prompt_tokens ||
                 trial.metadata || trial.steps);
    ASSERT_TRUE(trial.source_json.has_value());
    EXPECT_TRUE(trial.source_json->object().empty());
    EXPECT_EQ(written(trial), R"({"costUsd":0})");
  }
}

TEST(TrialFromJson, TextFieldsAndTheirFallbacks) {
  struct Case {
    std::string text;
    std::optional<std::string> trial_id, task_id, error_category, error_message;
    std::string config_id, config_name, model;
  };
  // Each field has its own fallback rule. configId, trialId and errorMessage use snake_case only
  // when the camelCase value is null. taskId falls back on any falsy value (empty, 0, false).
  // errorCategory uses snake_case only when the camelCase key is absent. An empty text gives no
  // task id or error category, but an empty error message is kept. Non-text values become text as
  // value_to_text makes them.
  const std::vector<Case> cases = {
      {R"({"configId":null,"config_id":"snake"})", {}, {}, {}, {}, "snake", "", ""},
      {R"({"configId":"","config_id":"snake"})", {}, {}, {}, {}, "", "", ""},
      {R"({"config_name":"n","configId":12.5,"model":true})", {}, {}, {}, {}, "12.5", "n", "true"},
      {R"({"model":[1,null,[2,3],"a"],"trialId":{}})",
       "[object Object]",
       {},
       {},
       {},
       "",
       "",
       "1,,2,3,a"},
      {R"({"trialId":null,"trial_id":"t1"})", "t1", {}, {}, {}, "", "", ""},
      {R"({"taskId":"","task_id":"snake"})", {}, "snake", {}, {}, "", "", ""},
      {R"({"taskId":0,"task_id":"snake"})", {}, "snake", {}, {}, "", "", ""},
      {R"({"taskId":false,"task_id":"snake"})", {}, "snake", {}, {}, "", "", ""},
      {R"({"taskId":7,"task_id":"snake"})", {}, "7", {}, {}, "", "", ""},
      {R"({"taskId":false})", {}, {}, {}, {}, "", "", ""},
      {R"({"task_id":""})", {}, {}, {}, {}, "", "", ""},
      {R"({"errorCategory":"","error_category":"snake"})", {}, {}, {}, {}, "", "", ""},
      {R"({"errorCategory":null,"error_category":"snake"})", {}, {}, {}, {}, "", "", ""},
      {R"({"error_category":"snake"})", {}, {}, "snake", {}, "", "", ""},
      {R"({"errorMessage":"","error_message":"snake"})", {}, {}, {}, "", "", "", ""},
      {R"({"errorMessage":null,"error_message":false})", {}, {}, {}, "false", "", "", ""},
  };
  for (const auto& c : cases) {
    const EvalTrial trial = read(c.text);
    EXPECT_EQ(trial.trial_id, c.trial_id) << c.text;
    EXPECT_EQ(trial.task_id, c.task_id) << c.text;
    EXPECT_EQ(trial.error_category, c.error_category) << c.text;
    EXPECT_EQ(trial.error_message, c.error_message) << c.text;
    EXPECT_EQ(trial.config_id, c.config_id) << c.text;
    EXPECT_EQ(trial.config_name, c.config_name) << c.text;
    EXPECT_EQ(trial.model, c.model) << c.text;
  }
}

// The texts scripts write for a boolean are read by their meaning ("false" used to pass, as a
// non-empty text); everything else by truthiness.
TEST(TrialFromJson, PassedTextsByMeaningElseTruthiness) {
  // False and 0 are recognised in any letter case ("FALSE"). "0.0" is not one of them, so as a
  // non-empty text it counts as passed.
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"({"passed":"false"})", false}, {R"({"passed":"FALSE"})", false},
      {R"({"passed":"0"})", false},     {R"({"passed":"True"})", true},
      {R"({"passed":"1"})", true},      {R"({"passed":"ok"})", true},
      {R"({"passed":"0.0"})", true},    {R"({"passed":0})", false},
      {R"({"passed":""})", false},      {R"({"passed":[]})", true},
      {R"({"passed":null})", false},    {R"({})", false},
      {R"({"passed":true})", true},     {R"({"passed":0.5})", true},
  };
  for (const auto& [text, passed] : cases) EXPECT_EQ(read(text).passed, passed) << text;
}

TEST(TrialFromJson, CostRule) {
  // Numbers are taken as they are, and booleans as 1 or 0. A text must be a whole decimal literal
  // after trimming; NaN and unreadable texts give 0, but infinities are kept. A null costUsd gives
  // 0 without consulting cost_usd, which is read only when costUsd is absent.
  const std::vector<std::pair<std::string, double>> cases = {
      {R"({"costUsd":0.25})", 0.25},    {R"({"costUsd":3})", 3},
      {R"({"costUsd":" 0.5 "})", 0.5},  {R"({"costUsd":"\u00a0+0.5\n"})", 0.5},
      {R"({"costUsd":"1e-3"})", 0.001}, {R"({"costUsd":".5"})", 0.5},
      {R"({"costUsd":"abc"})", 0},      {R"({"costUsd":"1.5usd"})", 0},
      {R"({"costUsd":"NaN"})", 0},      {R"({"costUsd":"Infinity"})", kInf},
      {R"({"costUsd":"-inf"})", -kInf}, {R"({"costUsd":"1e999"})", kInf},
      {R"({"costUsd":true})", 1},       {R"({"costUsd":false})", 0},
      {R"({"costUsd":[1]})", 0},        {R"({"costUsd":null,"cost_usd":5})", 0},
      {R"({"cost_usd":"2"})", 2},       {R"({})", 0},
  };
  for (const auto& [text, cost] : cases) EXPECT_EQ(read(text).cost_usd, cost) << text;
}

// Numbers, or texts holding a plain decimal number; no other text.
TEST(TrialFromJson, NumbersAndPlainDecimalTexts) {
  // Counts are kept as doubles, so a negative, a fraction and the 64-bit maximum all pass through.
  // A text counts only if it is a whole decimal, as "20" is.
  const EvalTrial mixed = read(R"({"durationMs":"12","duration_ms":1500,"promptTokens":10,
        "completionTokens":"20","cachedTokens":18446744073709551615,"cacheWriteTokens":-3,
        "reasoningTokens":1.5,"prompt_tokens":99})");
  EXPECT_EQ(mixed.duration_ms, 12);
  EXPECT_EQ(mixed.prompt_tokens, 10);
  EXPECT_EQ(mixed.completion_tokens, 20);
  EXPECT_EQ(mixed.cached_tokens, 18446744073709551615.0);
  EXPECT_EQ(mixed.cache_write_tokens, -3);
  EXPECT_EQ(mixed.reasoning_tokens, 1.5);

  // A text with trailing units is not a number, so the snake_case duration is used instead.
  EXPECT_EQ(read(R"({"durationMs":"12 ms","duration_ms":1500})").duration_ms, 1500);
  // A NaN text gives no count at all, unlike cost, where it gives 0.
  EXPECT_EQ(read(R"({"completionTokens":"nan"})").completion_tokens, std::nullopt);
  // An infinite count reads as that value, which the loaders refuse; an infinite duration is none.
  EXPECT_EQ(read(R"({"completionTokens":"1e400"})").completion_tokens, INFINITY);
  EXPECT_EQ(read(R"({"durationMs":"Infinity"})").duration_ms, std::nullopt);
  // Only the camelCase promptTokens key is read; its snake_case form on its own gives no count.
  EXPECT_EQ(read(R"({"prompt_tokens":12})").prompt_tokens, std::nullopt);
  EXPECT_EQ(read(R"({"durationMs":7,"duration_ms":1500})").duration_ms, 7);
}

TEST(TrialFromJson, MetadataIsAnyValue) {
  // metadata keeps any JSON value, so an explicit null is told apart from an absent key.
  EXPECT_EQ(read(R"({"metadata":null})").metadata, json::value(nullptr));
  EXPECT_EQ(read(R"({"metadata":{"a":[1]}})").metadata, document(R"({"a":[1]})"));
  EXPECT_EQ(read(R"({})").metadata, std::nullopt);
}

TEST(StepFromJson, StepsAndTheirFields) {
  // Non-object elements are skipped, and so is any object whose step is missing or empty, which
  // leaves three of the six elements. The step name is converted like trial text fields (true
  // becomes "true"), and a model of 0 reads as empty.
  const EvalTrial trial = read(R"({"steps":[{"step":"plan"},5,{"model":"m"},{"step":""},
        {"step":true,"model":0,"provider":"p","costUsd":"0.5","durationMs":10,"promptTokens":"3",
         "completionTokens":4,"passed":"true"},{"step":"x","passed":false}]})");
  ASSERT_TRUE(trial.steps.has_value());
  ASSERT_EQ(trial.steps->size(), 3u);
  EXPECT_EQ((*trial.steps)[0], make_step("plan", ""));
  TrialStep second = make_step("true", "", 0.5);
  second.provider = "p";
  second.duration_ms = 10;
  second.prompt_tokens = 3;
  second.completion_tokens = 4;
  EXPECT_EQ((*trial.steps)[1], second);
  EXPECT_EQ((*trial.steps)[2].passed, false);

  // A steps value that is not an array gives no list. An array gives a list even when none of its
  // elements are kept.
  EXPECT_EQ(read(R"({"steps":{"step":"a"}})").steps, std::nullopt);
  EXPECT_EQ(read(R"({"steps":[]})").steps, std::vector<TrialStep>{});
  EXPECT_EQ(read(R"({"steps":[1,"a"]})").steps, std::vector<TrialStep>{});
  // A value that is not an object gives no step.
  EXPECT_EQ(step_from_json(json::value("step")), std::nullopt);
}

TEST(TrialToJson, FreshTrialWritesEveryFieldInOrder) {
  EvalTrial trial;
  // A fresh trial has no source_json, so it is written in the fixed form. The four text fields,
  // cost and passed are always written; optional fields appear only when set.
  EXPECT_EQ(
      written(trial),
      R"({"configId":"","configName":"","model":"","provider":"","costUsd":0,"passed":false})");

  trial.trial_id = "t";
  trial.task_id = "k";
  trial.config_id = "c";
  trial.config_name = "n";
  trial.model = "m";
  trial.provider = "p";
  trial.prompt_version = "v";
  trial.cost_usd = 0.1 + 0.2;
  trial.passed = true;
  trial.error_category = "e";
  trial.error_message = "msg";
  trial.duration_ms = 1.5;
  trial.prompt_tokens = 1;
  // An infinite completionTokens and the NaN step cost are both written as null, since JSON has no
  // non-finite numbers.
  trial.completion_tokens = kInf;
  trial.cached_tokens = 3;
  trial.cache_write_tokens = 4;
  trial.reasoning_tokens = 5;
  trial.metadata = json::value(nullptr);
  TrialStep first = make_step("s", "", std::nan(""));
  first.provider = "q";
  first.duration_ms = 2;
  first.passed = true;
  // Each step always writes step, model and costUsd, and writes provider, durationMs and passed
  // only when they are set.
  trial.steps = std::vector<TrialStep>{first, make_step("t", "m2")};
  EXPECT_EQ(
      written(trial),
      R"({"trialId":"t","taskId":"k","configId":"c","configName":"n","model":"m","provider":"p",)"
      R"("promptVersion":"v","costUsd":0.30000000000000004,"passed":true,"errorCategory":"e",)"
      R"("errorMessage":"msg","durationMs":1.5,"promptTokens":1,"completionTokens":null,)"
      R"("cachedTokens":3,"cacheWriteTokens":4,"reasoningTokens":5,"metadata":null,"steps":[)"
      R"({"step":"s","model":"","provider":"q","costUsd":null,"durationMs":2,"passed":true},)"
      R"({"step":"t","model":"m2","costUsd":0}]})");

  EvalTrial empty_steps;
  empty_steps.cost_usd = kInf;
  // An empty but present step list is still written as [], and the infinite cost as null.
  empty_steps.steps.emplace();
  EXPECT_EQ(
      written(empty_steps),
      R"({"configId":"","configName":"","model":"","provider":"","costUsd":null,"passed":false,"steps":[]})");
}

TEST(TrialToJson, WriteBackChangesOnlyCostAndSteps) {
  struct Case {
    std::string source;
    void (*change)(EvalTrial&);
    std::string result;
  };
  // With a source kept, its members are written back in their order. costUsd stays as written only
  // when it read as a number equal to the trial's cost. Otherwise, including null, NaN and
  // unreadable texts, it becomes a number in the same place, or is appended if absent. steps is
  // replaced only when the source held an array and the trial has a list.
  const std::vector<Case> cases = {
      // Unchanged: every member as read, the cost text included.
      {R"({"z":1,"costUsd":" 0.50 ","configId":"c","extra":[1,{"b":2}]})", [](EvalTrial&) {},
       R"({"z":1,"costUsd":" 0.50 ","configId":"c","extra":[1,{"b":2}]})"},
      {R"({"costUsd":true,"a":1})", [](EvalTrial&) {}, R"({"costUsd":true,"a":1})"},
      {R"({"costUsd":1.0})", [](EvalTrial&) {}, R"({"costUsd":1})"},
      // A changed cost becomes a number in the same place.
      {R"({"z":1,"costUsd":"0.5","configId":"c"})", [](EvalTrial& t) { t.cost_usd = 0.75; },
       R"({"z":1,"costUsd":0.75,"configId":"c"})"},
      {R"({"costUsd":"0.5"})", [](EvalTrial& t) { t.cost_usd = kInf; }, R"({"costUsd":null})"},
      // Unreadable or NaN source costs are always rewritten.
      {R"({"costUsd":"nan","a":1})", [](EvalTrial&) {}, R"({"costUsd":0,"a":1})"},
      {R"({"costUsd":"abc"})", [](EvalTrial&) {}, R"({"costUsd":0})"},
      {R"({"costUsd":null})", [](EvalTrial&) {}, R"({"costUsd":0})"},
      // A snake_case cost stays; "costUsd" is appended.
      {R"({"cost_usd":2,"model":"m"})", [](EvalTrial&) {},
       R"({"cost_usd":2,"model":"m","costUsd":2})"},
      // Other fields changed in the record are not written back.
      {R"({"trialId":"a","metadata":{"k":1}})",
       [](EvalTrial& t) {
         t.trial_id = "b";
         t.metadata = json::value(2);
         t.passed = true;
       },
       R"({"trialId":"a","metadata":{"k":1},"costUsd":0})"},
      // Steps: rewritten in the fixed form when the record has a list.
      {R"({"steps":[{"step":"a","extra":1},7],"costUsd":0})", [](EvalTrial&) {},
       R"({"steps":[{"step":"a","model":"","costUsd":0}],"costUsd":0})"},
      {R"({"steps":[{"step":"a"}],"costUsd":0})", [](EvalTrial& t) { t.steps.reset(); },
       R"({"steps":[{"step":"a"}],"costUsd":0})"},
      {R"({"steps":{"odd":true},"costUsd":0})", [](EvalTrial&) {},
       R"({"steps":{"odd":true},"costUsd":0})"},
      {R"({"costUsd":0})", [](EvalTrial& t) { t.steps.emplace(); }, R"({"costUsd":0,"steps":[]})"},
  };
  for (const auto& c : cases) {
    EvalTrial trial = read(c.source);
    c.change(trial);
    EXPECT_EQ(written(trial), c.result) << c.source;
  }
}

TEST(TrialFromJson, MovingReadGivesTheSameTrial) {
  for (
      const std::string text :
      {R"({"trialId":"t","costUsd":"0.5","metadata":{"m":[1,2]},"steps":[{"step":"s"}],"other":null})",
       R"({"task_id":"k","cost_usd":1e-3,"passed":"no"})", R"([1])", R"("x")"}) {
    // Reading from a moved value must give the same trial, source_json included, and the same
    // written text as reading from a copy.
    const EvalTrial copied = trial_from_json(document(text));
    json::value value = document(text);
    const EvalTrial moved = trial_from_json(std::move(value));
    EXPECT_EQ(moved, copied) << text;
    EXPECT_EQ(written(moved), written(copied)) << text;
  }
}

TEST(TrialToJson, FreshFormReadsBackToTheSameRecord) {
  EvalTrial trial;
  trial.trial_id = "t";
  trial.task_id = "k";
  trial.config_id = "c";
  trial.model = "m";
  trial.cost_usd = 0.125;
  trial.passed = true;
  trial.duration_ms = 12;
  trial.reasoning_tokens = 3;
  trial.metadata = document(R"({"a":"b"})");
  TrialStep step = make_step("s", "m", 1);
  step.passed = false;
  trial.steps = std::vector<TrialStep>{step};
  // The fresh form read back gives equal fields. The read sets source_json, which is cleared
  // before comparing because the original trial had none.
  EvalTrial again = trial_from_json(json::value(trial_to_json(trial)));
  EXPECT_TRUE(again.source_json.has_value());
  again.source_json.reset();
  EXPECT_EQ(again, trial);
}

// A cost or token count that is NaN or infinite has no sound meaning: the loaders refuse the
// trial, naming the field and the trial.
TEST(NonFiniteTrialRefusal, NamesTheTrialAndTheFirstSuchField) {
  const std::string tail =
      "; a cost or token count must be a finite number: correct it or remove the trial";
  // A finite trial yields no value to report and no refusal.
  const EvalTrial finite =
      read(R"({"trialId":"t","costUsd":0.5,"promptTokens":3,"steps":[{"step":"a"}]})");
  EXPECT_EQ(first_non_finite_value(finite), std::nullopt);
  EXPECT_EQ(non_finite_trial_refusal(finite, 1), std::nullopt);

  const struct {
    std::string json;
    void (*change)(EvalTrial&);
    // The label quotes the trial's trialId or taskId when one is present and is left out
    // otherwise. Step fields are named by zero-based index.
    std::string refusal;
  } cases[] = {
      {R"({"trialId":"t-3","costUsd":"Infinity"})", nullptr,
       "trial 2 (trialId \"t-3\"): costUsd is Infinity"},
      {R"({"taskId":"case","cost_usd":"-inf"})", nullptr,
       "trial 2 (taskId \"case\"): costUsd is -Infinity"},
      {R"({"costUsd":1})", [](EvalTrial& t) { t.cost_usd = std::nan(""); },
       "trial 2: costUsd is NaN"},
      {R"({"costUsd":1})", [](EvalTrial& t) { t.reasoning_tokens = kInf; },
       "trial 2: reasoningTokens is Infinity"},
      // The trial's cost comes before its token counts.
      {R"({"costUsd":"inf","promptTokens":1})",
       [](EvalTrial& t) { t.prompt_tokens = std::nan(""); }, "trial 2: costUsd is Infinity"},
      {R"({"steps":[{"step":"a"},{"step":"b","costUsd":"Infinity"}]})", nullptr,
       "trial 2: steps[1].costUsd is Infinity"},
      {R"({"steps":[{"step":"a"}]})", [](EvalTrial& t) { (*t.steps)[0].completion_tokens = -kInf; },
       "trial 2: steps[0].completionTokens is -Infinity"},
  };
  for (const auto& c : cases) {
    EvalTrial trial = read(c.json);
    if (c.change != nullptr) c.change(trial);
    // Only the first offending trial is reported, numbered from 1. With the finite trial first and
    // the bad one twice, each message names trial 2.
    EXPECT_EQ(non_finite_trial_refusal(std::vector<EvalTrial>{finite, trial, trial}),
              c.refusal + tail)
        << c.json;
  }
  // A text saying NaN is no number, read as 0 like any other (and noted by the readers).
  EXPECT_EQ(first_non_finite_value(read(R"({"costUsd":"NaN"})")), std::nullopt);
  EXPECT_EQ(non_finite_trial_refusal(std::vector<EvalTrial>{finite}), std::nullopt);
}

}  // namespace
}  // namespace korvex
