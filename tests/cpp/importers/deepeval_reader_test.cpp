/*
 * Tests the reader that turns DeepEval exports into EvalTrial records, both through
 * import_eval_data (with format detection or the format forced) and directly through
 * read_deepeval_trials. The exports are results lists, saved camelCase test runs wrapped in
 * testRunData, and bare arrays. Small helpers parse inline JSON, wrap one test case in an array
 * and load fixtures from the deepeval directory. Case tables then fix the rules for document
 * shape, the pass decision, duration, cost, model and provider, ids, metadata, and the run-level
 * model taken from hyperparameters with its warning.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "importers/deepeval_reader.h"
#include "importers/import_dispatch.h"
#include "records/json_text.h"
#include "records/json_writer.h"
#include "system/file_io.h"
#include "trial_printing.h"

namespace korvex {
namespace {

using Opt = std::optional<double>;

// Inline documents are expected to be valid JSON, so value() is taken unchecked.
boost::json::value json(std::string_view text) {
  return parse_json_text(text).value();
}

// Wrapping the case in brackets makes it a top-level array of one element. On an empty result the
// function returns a default EvalTrial, so that later expectations fail instead of front()
// touching an empty list.
EvalTrial read_one(const std::string& test_case) {
  TrialList trials = read_deepeval_trials(json("[" + test_case + "]"));
  EXPECT_EQ(trials.size(), 1u) << test_case;
  return trials.empty() ? EvalTrial{} : trials.front();
}

std::string fixture(const std::string& name) {
  return read_file_bytes(std::string(KORVEX_FIXTURES_DIR) + "/deepeval/" + name).value();
}

// Auto detection must recognise this file as DeepEval; a wrong format would fail the size check or
// the field comparisons.
TEST(DeepevalReader, TestResultsExport) {
  auto trials = import_eval_data(fixture("test_results.json"), InputFormat::Auto);
  ASSERT_TRUE(trials.has_value()) << trials.error();
  ASSERT_EQ(trials->size(), 2u);

  const EvalTrial& first = (*trials)[0];
  // The metrics are kept in metadata under the camelCase key, whether the export wrote them
  // camelCase or snake_case.
  const char* first_metadata =
      R"({"metricsData":[{"name":"Answer Relevancy","score":0.92,"threshold":0.7,)"
      R"("success":true}]})";
  EvalTrial expected_first;
  expected_first.trial_id = "test_refund_policy";
  expected_first.task_id = "test_refund_policy";
  expected_first.model = "gpt-4o";
  expected_first.provider = "openai";
  expected_first.config_id = "gpt-4o";
  expected_first.config_name = "gpt-4o";
  expected_first.passed = true;
  expected_first.cost_usd = 0.004;
  expected_first.duration_ms = Opt(2500);
  expected_first.metadata = json(first_metadata);
  EXPECT_EQ(first, expected_first);
  // Comparing serialized text also pins key order and number spelling: 0.92 and 0.7 must come back
  // unchanged.
  EXPECT_EQ(to_json_text(*first.metadata, false), first_metadata);

  const EvalTrial& second = (*trials)[1];
  EvalTrial expected_second;
  // With no name, the id falls back to "deepeval-" plus the element's index, here 1, and task_id
  // stays unset.
  expected_second.trial_id = "deepeval-1";
  expected_second.model = "claude-3-5-sonnet";
  expected_second.config_id = "claude-3-5-sonnet";
  expected_second.config_name = "claude-3-5-sonnet";
  expected_second.provider = "anthropic";
  expected_second.passed = false;  // one metric failed
  // A case with no cost reads as 0, not as unset.
  expected_second.cost_usd = 0;
  expected_second.duration_ms = Opt(812);
  expected_second.metadata =
      json(R"({"metricsData":[{"name":"Faithfulness","score":0.95,"success":true},)"
           R"({"name":"Hallucination","score":0.4,"success":false}]})");
  EXPECT_EQ(second, expected_second);
}

// DeepEval's own saved test run is written in camelCase and wrapped in
// "testRunData".
TEST(DeepevalReader, SavedTestRunInCamelCase) {
  // Forcing the format must give the same reading that detection would.
  auto trials = import_eval_data(fixture("test_run_camel.json"), InputFormat::Deepeval);
  ASSERT_TRUE(trials.has_value()) << trials.error();
  ASSERT_EQ(trials->size(), 2u);

  const EvalTrial& first = (*trials)[0];
  EvalTrial expected_first;
  expected_first.trial_id = "test_case_0";
  expected_first.task_id = "test_case_0";
  expected_first.model = "deepeval-model";
  expected_first.config_id = "deepeval-model";
  expected_first.config_name = "deepeval-model";
  expected_first.provider = "custom";
  expected_first.passed = false;
  expected_first.duration_ms = Opt(1234);
  expected_first.cost_usd = 0;  // the evaluation's cost is not the trial's
  // The judge's evaluationModel stays inside metadata. It does not become the trial's model, which
  // defaults to "deepeval-model" with provider "custom".
  expected_first.metadata = json(
      R"j({"metricsData":[{"name":"Answer Relevancy","threshold":0.7,"success":true,"score":0.9,)j"
      R"j("evaluationModel":"gpt-4o"},{"name":"Correctness (GEval)","threshold":0.5,)j"
      R"j("success":false,"score":0.3,"evaluationModel":"gpt-4o"}]})j");
  EXPECT_EQ(first, expected_first);

  const EvalTrial& second = (*trials)[1];
  EvalTrial expected_second;
  expected_second.trial_id = "test_case_1";
  expected_second.task_id = "test_case_1";
  expected_second.model = "deepeval-model";
  expected_second.config_id = "deepeval-model";
  expected_second.config_name = "deepeval-model";
  expected_second.provider = "custom";
  expected_second.passed = true;  // every metric succeeded
  expected_second.duration_ms = Opt(500);
  expected_second.metadata = json(
      R"({"metricsData":[{"name":"Answer Relevancy","threshold":0.7,"success":true,"score":1.0}]})");
  EXPECT_EQ(second, expected_second);

  // A top-level testCases without the testRunData wrapper is read too. The unnamed second case
  // gets "deepeval-1".
  TrialList bare = read_deepeval_trials(json(R"({"testCases":[{"name":"a"},{}]})"));
  ASSERT_EQ(bare.size(), 2u);
  EXPECT_EQ(bare[0].trial_id, "a");
  EXPECT_EQ(bare[1].trial_id, "deepeval-1");
}

TEST(DeepevalReader, DocumentShapes) {
  struct Case {
    const char* document;
    std::size_t trials;
  };
  // Precedence shown here: a top-level array yields one trial per element, even null or 3. After
  // that comes test_results, only if it is an array, then results, then testCases, then
  // testRunData.testCases. An array results decides even when empty, hiding testCases. Non-array
  // lists, a testRunData array, unknown keys and scalars give 0.
  const Case cases[] = {
      {R"([{}, null, 3])", 3},
      {R"({"test_results": [{}, {}]})", 2},
      {R"({"test_results": {}, "results": [{}]})", 1},
      {R"({"test_results": [{}], "results": [{}, {}], "testCases": []})", 1},
      {R"({"results": [], "testCases": [{}]})", 0},
      {R"({"testCases": [{}, {}, {}]})", 3},
      {R"({"testCases": null, "testRunData": {"testCases": [{}]}})", 1},
      {R"({"testRunData": {"testCases": {}}})", 0},
      {R"({"testRunData": [{"testCases": [{}]}]})", 0},
      {R"({"cases": [{}]})", 0},
      {R"(12)", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_deepeval_trials(json(c.document)).size(), c.trials) << c.document;
  }
}

TEST(DeepevalReader, Passed) {
  struct Case {
    const char* test_case;
    bool passed;
  };
  // A boolean success on the case decides over its metrics; a non-boolean one such as "yes" is
  // ignored. Otherwise every metric must be an object whose success is the boolean true. An empty
  // list passes, while a missing or non-array list fails. When metrics_data is present, even null,
  // it decides over metricsData.
  const Case cases[] = {
      {R"({"success":true,"metrics_data":[{"success":false}]})", true},
      {R"({"success":false,"metrics_data":[]})", false},
      {R"({"metrics_data":[]})", true},
      {R"({"metrics_data":[{"success":true},{"success":true}]})", true},
      {R"({"metrics_data":[{"success":"true"}]})", false},
      {R"({"metrics_data":[{"success":true}, 1]})", false},
      {R"({"success":"yes","metrics_data":[{"success":true}]})", true},
      {R"({"metrics_data":{"success":true}})", false},
      {R"({})", false},
      {R"({"metricsData":[{"success":true}]})", true},
      {R"({"metricsData":[{"success":false}]})", false},
      // The snake_case member decides whenever it is present.
      {R"({"metrics_data":null,"metricsData":[]})", false},
      {R"({"metrics_data":[{"success":false}],"metricsData":[]})", false},
  };
  for (const Case& c : cases) EXPECT_EQ(read_one(c.test_case).passed, c.passed) << c.test_case;
}

TEST(DeepevalReader, FieldsOfOneCase) {
  struct Case {
    const char* test_case;
    Opt duration;
    double cost;
    const char* model;
    const char* provider;
  };
  // run_duration is in seconds, times 1000 (2.5 gives 2500, and 0.0015 gives 1.5, rounded to 2).
  // It may also be a plain decimal text. Unparsable text such as "2 s" falls back to duration_ms.
  // A null run_duration still blocks runDuration, so 7 wins over 3. Cost takes numbers or decimal
  // text, and "$0.25" reads as 0. An empty model falls back to model_name. The provider is
  // inferred for claude-3, left "custom" for o1-preview, and kept when given.
  const Case cases[] = {
      {R"({"run_duration":2.5,"duration_ms":999})", Opt(2500), 0, "deepeval-model", "custom"},
      // Plain decimal texts are read as their numbers.
      {R"({"run_duration":"2","duration_ms":999})", Opt(2000), 0, "deepeval-model", "custom"},
      {R"({"run_duration":"2 s","duration_ms":999})", Opt(999), 0, "deepeval-model", "custom"},
      {R"({"duration_ms":"999"})", Opt(999), 0, "deepeval-model", "custom"},
      {R"({"runDuration":0.0015})", Opt(2), 0, "deepeval-model", "custom"},
      {R"({"run_duration":null,"runDuration":3,"duration_ms":7})", Opt(7), 0, "deepeval-model",
       "custom"},
      {R"({"run_duration":150})", Opt(150000), 0, "deepeval-model", "custom"},
      {R"({"cost":0.25,"model":"","model_name":"claude-3"})", std::nullopt, 0.25, "claude-3",
       "anthropic"},
      {R"({"cost":"0.25","model":"o1-preview"})", std::nullopt, 0.25, "o1-preview", "custom"},
      {R"({"cost":"$0.25","model":"o1-preview"})", std::nullopt, 0, "o1-preview", "custom"},
      {R"({"model":"gpt-4o","provider":"azure"})", std::nullopt, 0, "gpt-4o", "azure"},
  };
  for (const Case& c : cases) {
    const EvalTrial trial = read_one(c.test_case);
    EXPECT_EQ(trial.duration_ms, c.duration) << c.test_case;
    EXPECT_EQ(trial.cost_usd, c.cost) << c.test_case;
    EXPECT_EQ(trial.model, c.model) << c.test_case;
    EXPECT_EQ(trial.provider, c.provider) << c.test_case;
    // config_id mirrors the model in every case.
    EXPECT_EQ(trial.config_id, c.model) << c.test_case;
  }
}

TEST(DeepevalReader, IdsAndMetadata) {
  // A name of 0 gives the index id "deepeval-0" with no task_id, while 12.5 becomes the text
  // "12.5". With no metrics the metadata is "{}". A null metrics_data is kept as metricsData null.
  // A bare string element still yields a trial, failed, with the default model.
  TrialList trials = read_deepeval_trials(
      json(R"([{"name":0}, {"name":"n","metrics_data":null}, {"name":12.5}, "case"])"));
  ASSERT_EQ(trials.size(), 4u);
  EXPECT_EQ(trials[0].trial_id, "deepeval-0");
  EXPECT_EQ(trials[0].task_id, std::nullopt);
  EXPECT_EQ(to_json_text(*trials[0].metadata, false), "{}");
  EXPECT_EQ(trials[1].trial_id, "n");
  EXPECT_EQ(trials[1].task_id, "n");
  EXPECT_EQ(to_json_text(*trials[1].metadata, false), R"({"metricsData":null})");
  EXPECT_EQ(trials[2].trial_id, "12.5");
  EXPECT_EQ(trials[2].task_id, "12.5");
  EXPECT_EQ(trials[3].trial_id, "deepeval-3");
  EXPECT_EQ(trials[3].model, "deepeval-model");
  EXPECT_FALSE(trials[3].passed);
}

// Test runs shaped like DeepEval's saved ones: the model they ran with is in their
// hyperparameters (written "Model" or "model"), and conversational test cases are kept apart.
// Two runs analyzed together stay two configurations.
TEST(DeepevalReader, TestRunsNameTheirModelAndHoldConversations) {
  // Each fixture is checked for trial count, passes, a uniform model and config, zero cost and no
  // warnings.
  const struct {
    const char* fixture;
    const char* model;
    std::size_t trials;
    std::size_t passed;
  } cases[] = {
      {"run_gpt-4o-mini.json", "gpt-4o-mini", 4, 2},
      {"run_gpt-4o.json", "gpt-4o", 2, 2},
      {"conversational.json", "gpt-4o-mini", 3, 2},
  };
  for (const auto& c : cases) {
    std::vector<std::string> warnings;
    auto trials = import_eval_data(fixture(c.fixture), InputFormat::Auto, &warnings);
    ASSERT_TRUE(trials.has_value()) << c.fixture << ": " << trials.error();
    ASSERT_EQ(trials->size(), c.trials) << c.fixture;
    std::size_t passed = 0;
    for (const EvalTrial& trial : *trials) {
      EXPECT_EQ(trial.model, c.model) << c.fixture;
      EXPECT_EQ(trial.config_id, c.model) << c.fixture;
      EXPECT_EQ(trial.cost_usd, 0.0) << c.fixture;  // "evaluationCost" is the judge's
      passed += trial.passed ? 1 : 0;
    }
    EXPECT_EQ(passed, c.passed) << c.fixture;
    EXPECT_TRUE(warnings.empty()) << c.fixture;
  }
  // Conversational cases are read as trials too; the second keeps its own name and a duration of
  // 3200 ms.
  auto conversations = import_eval_data(fixture("conversational.json"), InputFormat::Auto);
  ASSERT_TRUE(conversations.has_value());
  EXPECT_EQ((*conversations)[1].trial_id, "test_case_1");
  EXPECT_EQ((*conversations)[1].duration_ms, 3200.0);
}

TEST(DeepevalReader, ModelOfTheTestRun) {
  // The warning is this text prefixed by "k of n", where k counts the cases left with the default
  // model.
  const std::string defaulted =
      " test cases name no model, nor does the test run (no \"model\" in its hyperparameters); "
      "they count as one configuration \"deepeval-model\"; pass hyperparameters={\"model\": ...} "
      "to evaluate() to name it";
  // The hyperparameters key is matched as "model" in any letter case, either beside testCases or
  // inside testRunData. A case's own model overrides the run's. An empty value counts as absent,
  // and "models" is not "model". Both spellings of the conversational list take the run's model.
  const struct {
    const char* document;
    std::vector<std::string> models;
    std::vector<std::string> warnings;
  } cases[] = {
      {R"({"testCases":[{},{"model":"o1"}],"hyperparameters":{"MODEL":"gpt-4o"}})",
       {"gpt-4o", "o1"},
       {}},
      {R"({"testRunData":{"testCases":[{}],"hyperparameters":{"temperature":0,"Model":"m"}}})",
       {"m"},
       {}},
      {R"({"test_results":[{}],"hyperparameters":{"model":""}})",
       {"deepeval-model"},
       {"1 of 1" + defaulted}},
      {R"({"testCases":[{},{"model":"o1"}],"hyperparameters":{"models":"x"}})",
       {"deepeval-model", "o1"},
       {"1 of 2" + defaulted}},
      {R"({"testCases":[{"model":"o1"}]})", {"o1"}, {}},
      {R"({"testCases":[],"conversationalTestCases":[{"success":true}],
           "hyperparameters":{"model":"gpt-4o"}})",
       {"gpt-4o"},
       {}},
      {R"({"conversational_test_cases":[{"success":true}],"hyperparameters":{"model":"gpt-4o"}})",
       {"gpt-4o"},
       {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> warnings;
    // Warnings go into the vector given; each defaulted document adds exactly one.
    const TrialList trials = read_deepeval_trials(json(c.document), &warnings);
    std::vector<std::string> models;
    for (const EvalTrial& trial : trials) models.push_back(trial.model);
    EXPECT_EQ(models, c.models) << c.document;
    EXPECT_EQ(warnings, c.warnings) << c.document;
  }
}

}  // namespace
}  // namespace korvex
