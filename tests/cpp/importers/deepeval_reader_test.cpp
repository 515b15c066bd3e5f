#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "importers/deepeval_reader.h"
#include "importers/import_dispatch.h"
#include "records/file_io.h"
#include "records/json_text.h"
#include "records/json_writer.h"

namespace korvex {
namespace {

using Opt = std::optional<double>;

boost::json::value json(std::string_view text) {
  return parse_json_text(text).value();
}

EvalTrial read_one(const std::string& test_case) {
  TrialList trials = read_deepeval_trials(json("[" + test_case + "]"));
  EXPECT_EQ(trials.size(), 1u) << test_case;
  return trials.empty() ? EvalTrial{} : trials.front();
}

std::string fixture(const std::string& name) {
  return read_file_bytes(std::string(KORVEX_FIXTURES_DIR) + "/deepeval/" + name).value();
}

TEST(DeepevalReader, TestResultsExport) {
  auto trials = import_eval_data(fixture("test_results.json"), InputFormat::Auto);
  ASSERT_TRUE(trials.has_value()) << trials.error();
  ASSERT_EQ(trials->size(), 2u);

  const EvalTrial& first = (*trials)[0];
  EXPECT_EQ(first.trial_id, "test_refund_policy");
  EXPECT_EQ(first.task_id, "test_refund_policy");
  EXPECT_EQ(first.model, "gpt-4o");
  EXPECT_EQ(first.provider, "openai");
  EXPECT_EQ(first.config_id, "gpt-4o");
  EXPECT_EQ(first.config_name, "gpt-4o");
  EXPECT_EQ(first.prompt_version, std::nullopt);
  EXPECT_TRUE(first.passed);
  EXPECT_EQ(first.cost_usd, 0.004);
  EXPECT_EQ(first.duration_ms, Opt(2500));
  EXPECT_EQ(first.prompt_tokens, std::nullopt);
  EXPECT_EQ(to_json_text(*first.metadata, false),
            R"({"metricsData":[{"name":"Answer Relevancy","score":0.92,"threshold":0.7,)"
            R"("success":true}]})");

  const EvalTrial& second = (*trials)[1];
  EXPECT_EQ(second.trial_id, "deepeval-1");
  EXPECT_EQ(second.task_id, std::nullopt);
  EXPECT_EQ(second.model, "claude-3-5-sonnet");
  EXPECT_EQ(second.provider, "anthropic");
  EXPECT_FALSE(second.passed);  // one metric failed
  EXPECT_EQ(second.cost_usd, 0);
  EXPECT_EQ(second.duration_ms, Opt(812));
}

// DeepEval's own saved test run is written in camelCase and wrapped in
// "testRunData".
TEST(DeepevalReader, SavedTestRunInCamelCase) {
  auto trials = import_eval_data(fixture("test_run_camel.json"), InputFormat::Deepeval);
  ASSERT_TRUE(trials.has_value()) << trials.error();
  ASSERT_EQ(trials->size(), 2u);

  const EvalTrial& first = (*trials)[0];
  EXPECT_EQ(first.trial_id, "test_case_0");
  EXPECT_EQ(first.task_id, "test_case_0");
  EXPECT_EQ(first.model, "deepeval-model");
  EXPECT_EQ(first.provider, "custom");
  EXPECT_FALSE(first.passed);
  EXPECT_EQ(first.duration_ms, Opt(1234));
  EXPECT_EQ(first.cost_usd, 0);  // the evaluation's cost is not the trial's
  ASSERT_TRUE(first.metadata.has_value());
  EXPECT_EQ(first.metadata->at("metricsData").as_array().size(), 2u);

  const EvalTrial& second = (*trials)[1];
  EXPECT_EQ(second.trial_id, "test_case_1");
  EXPECT_TRUE(second.passed);  // every metric succeeded
  EXPECT_EQ(second.duration_ms, Opt(500));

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
  const Case cases[] = {
      {R"({"run_duration":2.5,"duration_ms":999})", Opt(2500), 0, "deepeval-model", "custom"},
      {R"({"run_duration":"2","duration_ms":999})", Opt(999), 0, "deepeval-model", "custom"},
      {R"({"duration_ms":"999"})", std::nullopt, 0, "deepeval-model", "custom"},
      {R"({"runDuration":0.0015})", Opt(2), 0, "deepeval-model", "custom"},
      {R"({"run_duration":null,"runDuration":3,"duration_ms":7})", Opt(7), 0, "deepeval-model",
       "custom"},
      {R"({"run_duration":150})", Opt(150000), 0, "deepeval-model", "custom"},
      {R"({"cost":0.25,"model":"","model_name":"claude-3"})", std::nullopt, 0.25, "claude-3",
       "anthropic"},
      {R"({"cost":"0.25","model":"o1-preview"})", std::nullopt, 0, "o1-preview", "custom"},
      {R"({"model":"gpt-4o","provider":"azure"})", std::nullopt, 0, "gpt-4o", "azure"},
  };
  for (const Case& c : cases) {
    const EvalTrial trial = read_one(c.test_case);
    EXPECT_EQ(trial.duration_ms, c.duration) << c.test_case;
    EXPECT_EQ(trial.cost_usd, c.cost) << c.test_case;
    EXPECT_EQ(trial.model, c.model) << c.test_case;
    EXPECT_EQ(trial.provider, c.provider) << c.test_case;
    EXPECT_EQ(trial.config_id, c.model) << c.test_case;
  }
}

TEST(DeepevalReader, IdsAndMetadata) {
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

}  // namespace
}  // namespace korvex
