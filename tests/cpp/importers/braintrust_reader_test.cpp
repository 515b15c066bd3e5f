#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "importers/braintrust_reader.h"
#include "importers/import_dispatch.h"
#include "records/file_io.h"
#include "records/json_text.h"
#include "records/json_writer.h"
#include "trial_printing.h"

namespace korvex {
namespace {

using Opt = std::optional<double>;

boost::json::value json(std::string_view text) {
  return parse_json_text(text).value();
}

EvalTrial read_one(const std::string& record) {
  TrialList trials = read_braintrust_trials(json("[" + record + "]"));
  EXPECT_EQ(trials.size(), 1u) << record;
  return trials.empty() ? EvalTrial{} : trials.front();
}

std::string fixture(const std::string& name) {
  return read_file_bytes(std::string(KORVEX_FIXTURES_DIR) + "/braintrust/" + name).value();
}

TEST(BraintrustReader, ExperimentExport) {
  auto trials = import_eval_data(fixture("experiment_records.json"), InputFormat::Auto);
  ASSERT_TRUE(trials.has_value()) << trials.error();
  ASSERT_EQ(trials->size(), 2u);

  const EvalTrial& first = (*trials)[0];
  EvalTrial expected_first;
  expected_first.trial_id = "rec-1";
  expected_first.task_id = "ds-7";
  expected_first.model = "gpt-4o";
  expected_first.provider = "openai";
  expected_first.config_id = "gpt-4o@v2";
  expected_first.config_name = "gpt-4o (v2)";
  expected_first.prompt_version = "v2";
  expected_first.passed = true;  // accuracy decides before the mean of all scores
  expected_first.cost_usd = 0.0031;
  expected_first.duration_ms = Opt(1200);
  expected_first.prompt_tokens = Opt(120);
  expected_first.completion_tokens = Opt(30);
  expected_first.cached_tokens = Opt(40);
  expected_first.metadata = json(R"({"experimentId":"exp-42","datasetRecordId":"ds-7"})");
  EXPECT_EQ(first, expected_first);
  EXPECT_EQ(to_json_text(*first.metadata, false),
            R"({"experimentId":"exp-42","datasetRecordId":"ds-7"})");

  const EvalTrial& second = (*trials)[1];
  EvalTrial expected_second;
  expected_second.trial_id = "braintrust-1";
  expected_second.model = "claude-3-5-haiku";
  expected_second.provider = "anthropic";
  expected_second.config_id = "claude-3-5-haiku@short";
  expected_second.config_name = "claude-3-5-haiku (short)";
  expected_second.prompt_version = "short";
  expected_second.passed = true;  // mean of 0.5 and 1; the text score is left out
  expected_second.cost_usd = 0.002;
  expected_second.duration_ms = Opt(250);
  expected_second.reasoning_tokens = Opt(12);
  expected_second.metadata = json(R"({"experimentId":null})");
  EXPECT_EQ(second, expected_second);
  EXPECT_EQ(to_json_text(*second.metadata, false), R"({"experimentId":null})");
}

TEST(BraintrustReader, ExperimentFetchEvents) {
  const std::string text = fixture("fetch_events.json");
  auto trials = import_eval_data(text, InputFormat::Braintrust);
  ASSERT_TRUE(trials.has_value()) << trials.error();
  ASSERT_EQ(trials->size(), 2u);
  EXPECT_EQ((*trials)[0].trial_id, "evt-1");
  EXPECT_TRUE((*trials)[0].passed);
  EXPECT_EQ((*trials)[0].cost_usd, 0.0004);
  EXPECT_EQ((*trials)[1].trial_id, "evt-2");
  EXPECT_FALSE((*trials)[1].passed);
  EXPECT_EQ((*trials)[1].model, "gpt-4o-mini");
}

TEST(BraintrustReader, DocumentShapes) {
  struct Case {
    const char* document;
    std::size_t trials;
  };
  const Case cases[] = {
      {R"([{}, 5, "x"])", 3},
      {R"({"records": [{}, {}]})", 2},
      {R"({"records": {}, "rows": [{}]})", 1},
      {R"({"records": [{}], "rows": [{}, {}]})", 1},
      {R"({"rows": [{}, {}], "events": [{}]})", 2},
      {R"({"events": [{}, {}, {}], "cursor": null})", 3},
      {R"({"data": [{}]})", 0},
      {R"("records")", 0},
      {R"(null)", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_braintrust_trials(json(c.document)).size(), c.trials) << c.document;
  }
}

TEST(BraintrustReader, ModelProviderAndConfiguration) {
  struct Case {
    const char* record;
    const char* model;
    const char* provider;
    const char* config_id;
    const char* config_name;
    std::optional<std::string> prompt_version;
  };
  const Case cases[] = {
      {R"({"metadata":{"model":"gpt-4o","prompt_version":"beta"}})", "gpt-4o", "openai",
       "gpt-4o@beta", "gpt-4o (beta)", "beta"},
      {R"({})", "unknown-model", "custom", "unknown-model", "unknown-model", std::nullopt},
      {R"({"metadata":"gpt-4o","model":"m"})", "m", "custom", "m", "m", std::nullopt},
      {R"({"metadata":{"model":"","model_name":0},"model":"claude-x","provider":"bedrock"})",
       "claude-x", "bedrock", "claude-x", "claude-x", std::nullopt},
      {R"({"metadata":{"model":"o1-mini","provider":""}})", "o1-mini", "custom", "o1-mini",
       "o1-mini", std::nullopt},
      {R"({"metadata":{"model":"gemini-pro"}})", "gemini-pro", "custom", "gemini-pro", "gemini-pro",
       std::nullopt},
      {R"({"metadata":{"model":"m","prompt_version":"","prompt_slug":7}})", "m", "custom", "m@7",
       "m (7)", "7"},
      {R"({"metadata":{"model":"m","prompt_version":0,"prompt_slug":""}})", "m", "custom", "m", "m",
       std::nullopt},
      {R"({"metadata":{"model":42}})", "42", "custom", "42", "42", std::nullopt},
  };
  for (const Case& c : cases) {
    const EvalTrial trial = read_one(c.record);
    EXPECT_EQ(trial.model, c.model) << c.record;
    EXPECT_EQ(trial.provider, c.provider) << c.record;
    EXPECT_EQ(trial.config_id, c.config_id) << c.record;
    EXPECT_EQ(trial.config_name, c.config_name) << c.record;
    EXPECT_EQ(trial.prompt_version, c.prompt_version) << c.record;
  }
}

TEST(BraintrustReader, PassedFromScores) {
  struct Case {
    const char* scores;
    bool passed;
  };
  const Case cases[] = {
      {R"({"accuracy":0.5,"passed":true})", true},
      {R"({"passed":false,"accuracy":1})", false},
      {R"({"passed":"yes","accuracy":0.7})", true},
      {R"({"accuracy":0.69999,"score":1})", false},
      {R"({"accuracy":"0.9","a":0.5,"b":1})", true},
      {R"({"score":0.7})", true},
      {R"({"x":0.4,"y":1,"z":1,"w":null})", true},
      {R"({"x":0.6,"y":0.79})", false},
      {R"({"x":"1","y":"1"})", false},
      {R"({})", false},
      {R"(0.9)", false},
      {R"([1, 1])", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_one(std::string(R"({"scores":)") + c.scores + "}").passed, c.passed) << c.scores;
  }
  EXPECT_FALSE(read_one("{}").passed);
}

TEST(BraintrustReader, CostDurationAndTokens) {
  struct Case {
    const char* record;
    double cost;
    Opt duration;
  };
  const Case cases[] = {
      {R"({"cost":0.01})", 0.01, std::nullopt},
      {R"({"metrics":{"cost":0},"cost":0.01})", 0, std::nullopt},
      // Plain decimal texts are read as their numbers.
      {R"({"metrics":{"cost":"0.5"},"cost":"0.01"})", 0.5, std::nullopt},
      {R"({"metrics":{"cost":"$0.5"},"cost":"0.01"})", 0.01, std::nullopt},
      {R"({"metrics":{"duration":1.2}})", 0, Opt(1200)},
      {R"({"metrics":{"duration":250}})", 0, Opt(250)},
      {R"({"metrics":{"duration":100}})", 0, Opt(100000)},
      {R"({"metrics":{"duration":100.5}})", 0, Opt(100.5)},
      {R"({"metrics":{"duration":2.5}})", 0, Opt(2500)},
      {R"({"metrics":{"duration":0.0015}})", 0, Opt(2)},
      {R"({"metrics":{"duration":0.5005}})", 0, Opt(500)},
      {R"({"metrics":{"duration":"1.2","latency":3}})", 0, Opt(1200)},
      {R"({"metrics":{"duration":null,"latency":"3"}})", 0, Opt(3000)},
      {R"({"metrics":{"duration":"1.2s"}})", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    const EvalTrial trial = read_one(c.record);
    EXPECT_EQ(trial.cost_usd, c.cost) << c.record;
    EXPECT_EQ(trial.duration_ms, c.duration) << c.record;
  }

  const EvalTrial tokens =
      read_one(R"({"metrics":{"prompt_tokens":" 12 ","completion_tokens":true,"cached_tokens":"",)"
               R"("reasoning_tokens":[1]}})");
  EXPECT_EQ(tokens.prompt_tokens, Opt(12));
  EXPECT_EQ(tokens.completion_tokens, Opt(1));
  EXPECT_EQ(tokens.cached_tokens, std::nullopt);
  EXPECT_EQ(tokens.reasoning_tokens, std::nullopt);
  EXPECT_EQ(tokens.cache_write_tokens, std::nullopt);
}

TEST(BraintrustReader, IdsAndMetadata) {
  TrialList trials =
      read_braintrust_trials(json(R"([{"id":"a"}, 7, {"id":0,"dataset_record_id":""}, {"id":"",)"
                                  R"("dataset_record_id":12,"experiment_id":{"k":1}}])"));
  ASSERT_EQ(trials.size(), 4u);
  EXPECT_EQ(trials[0].trial_id, "a");
  EXPECT_EQ(to_json_text(*trials[0].metadata, false), "{}");
  // A record that is not an object reads as one without members.
  EXPECT_EQ(trials[1].trial_id, "braintrust-1");
  EXPECT_EQ(trials[1].model, "unknown-model");
  EXPECT_EQ(trials[1].provider, "custom");
  EXPECT_FALSE(trials[1].passed);
  EXPECT_EQ(trials[1].cost_usd, 0);
  EXPECT_EQ(trials[2].trial_id, "braintrust-2");
  EXPECT_EQ(trials[2].task_id, std::nullopt);
  EXPECT_EQ(to_json_text(*trials[2].metadata, false), R"({"datasetRecordId":""})");
  EXPECT_EQ(trials[3].trial_id, "braintrust-3");
  EXPECT_EQ(trials[3].task_id, "12");
  EXPECT_EQ(to_json_text(*trials[3].metadata, false),
            R"({"experimentId":{"k":1},"datasetRecordId":12})");
}

}  // namespace
}  // namespace korvex
