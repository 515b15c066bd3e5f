#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "importers/import_dispatch.h"
#include "importers/langsmith_reader.h"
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

EvalTrial read_one(const std::string& run) {
  TrialList trials = read_langsmith_trials(json("[" + run + "]"));
  EXPECT_EQ(trials.size(), 1u) << run;
  return trials.empty() ? EvalTrial{} : trials.front();
}

std::vector<std::string> step_names(const EvalTrial& trial) {
  std::vector<std::string> names;
  if (trial.steps) {
    for (const TrialStep& step : *trial.steps) names.push_back(step.step);
  }
  return names;
}

TEST(LangsmithReader, RunsWithFlatAndNestedChildren) {
  const std::string text =
      read_file_bytes(std::string(KORVEX_FIXTURES_DIR) + "/langsmith/runs_flat.json").value();
  auto trials = import_eval_data(text, InputFormat::Auto);
  ASSERT_TRUE(trials.has_value()) << trials.error();
  ASSERT_EQ(trials->size(), 2u);

  const EvalTrial& first = (*trials)[0];
  const TrialStep plan{"plan", "gpt-4o", "openai", 0.01, 800, 200, 30, true};
  const TrialStep judge{"ChatAnthropic", "claude-3-5-haiku", std::nullopt, 0.02, 150,
                        std::nullopt,    std::nullopt,       false};
  EvalTrial expected_first;
  expected_first.trial_id = "run-root-1";
  expected_first.task_id = "example-1";
  expected_first.model = "gpt-4o";
  expected_first.provider = "openai";
  expected_first.prompt_version = "v3";
  expected_first.config_id = "gpt-4o@v3";
  expected_first.config_name = "gpt-4o (v3)";
  expected_first.passed = true;
  expected_first.cost_usd = 0.0 + 0.01 + 0.02;  // its own cost is 0: the steps' sum
  expected_first.duration_ms = Opt(1500);
  expected_first.prompt_tokens = Opt(300);
  expected_first.completion_tokens = Opt(50);
  expected_first.metadata = json(R"({"runType":"chain","traceId":"trace-1","tags":["prod"]})");
  expected_first.steps = std::vector<TrialStep>{plan, judge};
  EXPECT_EQ(first, expected_first);
  EXPECT_EQ(to_json_text(*first.metadata, false),
            R"({"runType":"chain","traceId":"trace-1","tags":["prod"]})");

  const EvalTrial& second = (*trials)[1];
  EvalTrial expected_second;
  expected_second.trial_id = "run-root-2";
  expected_second.model = "o3-mini";
  expected_second.config_id = "o3-mini";
  expected_second.config_name = "o3-mini";
  expected_second.provider = "openai";
  expected_second.passed = true;  // correctness feedback 0.75
  expected_second.cost_usd = 0.05;
  expected_second.duration_ms = Opt(2500);
  expected_second.metadata = json(R"({"runType":"chain"})");
  // A step without a model is named after itself.
  expected_second.steps = std::vector<TrialStep>{
      {"retrieve", "retrieve", std::nullopt, 0, std::nullopt, std::nullopt, std::nullopt, true},
      {"answer", "o3-mini", std::nullopt, 0.04, std::nullopt, std::nullopt, std::nullopt, false},
  };
  EXPECT_EQ(second, expected_second);
}

TEST(LangsmithReader, RunLists) {
  struct Case {
    const char* document;
    std::vector<std::string> trial_ids;
  };
  const Case cases[] = {
      {R"({"runs": {}})", {}},
      {R"(5)", {}},
      {R"({"run": [{}]})", {}},
      {R"([{"parent_run_id":"x"}, {"parent_run_id":"y"}])", {}},
      {R"({"runs": [{"id":"a"}, {"parent_run_id":"a"}, {}]})", {"a", "langsmith-1"}},
      {R"([{"id":"a"}, {}, {"id":0}, {"id":""}, 3])",
       {"a", "langsmith-1", "langsmith-2", "langsmith-3", "langsmith-4"}},
      // Falsy parent ids make roots.
      {R"([{"parent_run_id":0}, {"parent_run_id":false}, {"parent_run_id":""}])",
       {"langsmith-0", "langsmith-1", "langsmith-2"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> ids;
    for (const EvalTrial& trial : read_langsmith_trials(json(c.document))) {
      ids.push_back(trial.trial_id.value_or("?"));
    }
    EXPECT_EQ(ids, c.trial_ids) << c.document;
  }
}

TEST(LangsmithReader, ChildrenNestedOrFlat) {
  struct Case {
    const char* document;
    std::vector<std::vector<std::string>> steps;  // per trial
  };
  const Case cases[] = {
      {R"([{"id":"r1"}, {"parent_run_id":"r1","name":"a"}, {"parent_run_id":"r1","name":"b"}])",
       {{"a", "b"}}},
      {R"([{"parent_run_id":"r1","name":"a"}, {"id":"r1"}, {"parent_run_id":"r1","name":"b"}])",
       {{"a", "b"}}},
      // Nested children win; the flat ones are dropped.
      {R"([{"id":"r1","child_runs":[{"name":"n"}]}, {"parent_run_id":"r1","name":"a"}])", {{"n"}}},
      {R"([{"id":"r1","child_runs":[]}, {"parent_run_id":"r1","name":"a"}])", {{}}},
      {R"([{"id":"r1","child_runs":{}}, {"parent_run_id":"r1","name":"a"}])", {{"a"}}},
      // Numeric ids match by their text.
      {R"([{"id":7}, {"parent_run_id":"7","name":"a"}, {"id":"8"}, {"parent_run_id":8,"name":"b"}])",
       {{"a"}, {"b"}}},
      // Orphans and children of children are dropped.
      {R"([{"id":"r"}, {"id":"c","parent_run_id":"r","name":"c"},
           {"parent_run_id":"c","name":"grandchild"}, {"parent_run_id":"gone","name":"x"}])",
       {{"c"}}},
      {R"([{"id":"r","child_runs":[{"name":"c","child_runs":[{"name":"deep"}]}]}])", {{"c"}}},
      {R"([{"child_runs":[5]}])", {{"step"}}},
      {R"([{"id":""}, {"parent_run_id":"","name":"x"}])", {{}, {}}},
  };
  for (const Case& c : cases) {
    const TrialList trials = read_langsmith_trials(json(c.document));
    ASSERT_EQ(trials.size(), c.steps.size()) << c.document;
    for (std::size_t i = 0; i < trials.size(); ++i) {
      EXPECT_EQ(step_names(trials[i]), c.steps[i]) << c.document;
      EXPECT_EQ(trials[i].steps.has_value(), !c.steps[i].empty()) << c.document;
    }
  }
}

TEST(LangsmithReader, ModelProviderAndConfiguration) {
  struct Case {
    const char* run;
    const char* model;
    const char* provider;
    const char* config_id;
    const char* config_name;
  };
  const Case cases[] = {
      {R"({"extra":{"metadata":{"ls_model_name":"gpt-4o-mini"}}})", "gpt-4o-mini", "openai",
       "gpt-4o-mini", "gpt-4o-mini"},
      {R"({"extra":{"metadata":{"ls_model_name":"gpt-4o","ls_provider":"azure"}}})", "gpt-4o",
       "azure", "gpt-4o", "gpt-4o"},
      {R"({"metadata":{"model_name":"llama-3"}})", "llama-3", "unknown", "llama-3", "llama-3"},
      {R"({"metadata":{"model":"gemini-2.0-flash","provider":""}})", "gemini-2.0-flash", "google",
       "gemini-2.0-flash", "gemini-2.0-flash"},
      {R"({"metadata":{"model":"o1"}})", "o1", "openai", "o1", "o1"},
      {R"({"extra":{"metadata":{"other":1}},"metadata":{"ls_model_name":"gpt-4o"},"name":"Agent"})",
       "Agent", "unknown", "Agent", "Agent"},
      // An empty object is truthy: it is the metadata, and it names no model.
      {R"({"extra":{"metadata":{}},"metadata":{"ls_model_name":"gpt-4o"}})", "unknown-model",
       "unknown", "unknown-model", "unknown-model"},
      {R"({"extra":"x","metadata":{"model":"claude-3"}})", "claude-3", "anthropic", "claude-3",
       "claude-3"},
      {R"({"extra":{"metadata":"text"},"metadata":{"model":"claude-3"}})", "unknown-model",
       "unknown", "unknown-model", "unknown-model"},
      {R"({"metadata":{"model":"gpt-4o","prompt_version":3}})", "gpt-4o", "openai", "gpt-4o@3",
       "gpt-4o (3)"},
      {R"({"metadata":{"model":"m","prompt_version":"","prompt_id":"p-1"}})", "m", "unknown",
       "m@p-1", "m (p-1)"},
      {R"({})", "unknown-model", "unknown", "unknown-model", "unknown-model"},
  };
  for (const Case& c : cases) {
    const EvalTrial trial = read_one(c.run);
    EXPECT_EQ(trial.model, c.model) << c.run;
    EXPECT_EQ(trial.provider, c.provider) << c.run;
    EXPECT_EQ(trial.config_id, c.config_id) << c.run;
    EXPECT_EQ(trial.config_name, c.config_name) << c.run;
  }
}

TEST(LangsmithReader, PassRule) {
  struct Case {
    const char* run;
    bool passed;
  };
  const Case cases[] = {
      {R"({"status":"SUCCESS","error":""})", true},
      {R"({"status":"success","error":"boom"})", false},
      {R"({"status":"success","error":0})", true},
      {R"({"status":"error","error":null})", false},
      {R"({"status":"pending"})", false},
      {R"({"error":null})", true},
      {R"({"error":""})", false},
      {R"({"status":1,"error":null})", true},
      // "success" says the run executed; its score says whether it was right.
      {R"({"status":"success","feedback_stats":[{"key":"accuracy","avg":0}]})", false},
      {R"({"status":"success","error":null,"feedback_stats":[{"key":"correctness","avg":0.8}]})",
       true},
      {R"({"status":"error","feedback_stats":[{"key":"correctness","avg":1}]})", false},
      {R"({"status":"success","error":"boom","feedback":[{"key":"accuracy","score":1}]})", false},
      {R"({"error":"boom","feedback_stats":{"correctness":{"n":1,"avg":1}}})", false},
      {R"({"feedback_stats":[{"key":"correctness","avg":0.7}]})", true},
      {R"({"feedback_stats":[{"key":"correctness","avg":0.69}]})", false},
      {R"({"feedback_stats":[{"key":"Correctness","avg":1}]})", false},
      // Without a readable score the status decides.
      {R"({"status":"success","feedback_stats":[{"key":"Correctness","avg":0}]})", true},
      {R"({"status":"success","feedback_stats":[{"key":"accuracy","avg":"0"}]})", true},
      {R"({"feedback_stats":[{"key":"accuracy","avg":"1"},{"key":"accuracy","avg":1}]})", true},
      {R"({"feedback_stats":[5,{"key":"accuracy","avg":1}]})", true},
      {R"({"feedback_stats":[],"feedback":[{"key":"accuracy","score":1}]})", true},
      // Statistics keyed by feedback name, as exports write them.
      {R"({"status":"success","feedback_stats":{"correctness":{"n":1,"avg":0.4,"values":{}}}})",
       false},
      {R"({"status":"success","feedback_stats":{"helpfulness":{"avg":0},"accuracy":{"avg":0.9}}})",
       true},
      {R"({"feedback_stats":{"correctness":{"n":1,"avg":0.7}}})", true},
      {R"({"feedback_stats":{"correctness":{"n":1}},"feedback":[{"key":"accuracy","score":0}]})",
       false},
      {R"({"feedback_stats":{"accuracy":{"avg":1}},"feedback":[{"key":"accuracy","score":0}]})",
       true},
      {R"({"feedback":[{"key":"correctness","score":"1","value":0.8}]})", true},
      {R"({"feedback":[{"key":"correctness","value":0.5}]})", false},
      {R"({"status":"success","feedback":[{"key":"correctness","value":0.5}]})", false},
      {R"({"feedback":[{"key":"accuracy"}]})", false},
      {R"({"feedback":[{"key":"helpfulness","score":1}]})", false},
      {R"({})", false},
  };
  for (const Case& c : cases) EXPECT_EQ(read_one(c.run).passed, c.passed) << c.run;
}

// Runs that all executed ("status": "success"), scored by correctness: in statistics keyed by
// feedback name for one model and in a list for the other. Each passes by its score, and a run
// that failed to execute fails whatever its score.
TEST(LangsmithReader, ScoredRunsPassByTheirScore) {
  const std::string text =
      read_file_bytes(std::string(KORVEX_FIXTURES_DIR) + "/langsmith/scored_runs.json").value();
  auto trials = import_eval_data(text, InputFormat::Auto);
  ASSERT_TRUE(trials.has_value()) << trials.error();
  std::vector<std::pair<std::string, bool>> outcomes;
  for (const EvalTrial& trial : *trials) outcomes.emplace_back(trial.config_id, trial.passed);
  const std::vector<std::pair<std::string, bool>> expected = {
      {"gpt-4o-mini", true},  {"gpt-4o-mini", true}, {"gpt-4o-mini", true},
      {"gpt-4o-mini", false}, {"gpt-4o", true},      {"gpt-4o", false},
      {"gpt-4o", false},      {"gpt-4o", false},     {"gpt-4o", false},
  };
  EXPECT_EQ(outcomes, expected);
}

TEST(LangsmithReader, StepPassRule) {
  struct Case {
    const char* child;
    std::optional<bool> passed;
  };
  const Case cases[] = {
      {R"({"status":"Success"})", true},
      {R"({"status":"success","error":"x"})", false},
      {R"({"status":"failed"})", false},
      {R"({"error":null})", true},
      {R"({"error":false})", false},
      {R"({"feedback_stats":[{"key":"accuracy","avg":1}]})", std::nullopt},
      {R"("child")", std::nullopt},
  };
  for (const Case& c : cases) {
    const EvalTrial trial = read_one(std::string(R"({"child_runs":[)") + c.child + "]}");
    ASSERT_TRUE(trial.steps.has_value()) << c.child;
    EXPECT_EQ(trial.steps->front().passed, c.passed) << c.child;
  }
}

TEST(LangsmithReader, CostAndTokens) {
  struct Case {
    const char* run;
    double cost;
    Opt prompt_tokens;
  };
  const Case cases[] = {
      {R"({"total_cost":0.05,"child_runs":[{"total_cost":1}]})", 0.05, std::nullopt},
      // Plain decimal texts are read as their numbers (Decimal costs written with default=str).
      {R"({"total_cost":"0.05","metadata":{"total_cost":0.02}})", 0.05, std::nullopt},
      {R"({"total_cost":"$0.05","metadata":{"total_cost":0.02}})", 0.02, std::nullopt},
      {R"({"total_cost":0,"metadata":{"total_cost":0.02}})", 0, std::nullopt},
      {R"({"total_cost":0,"child_runs":[{"total_cost":0.01},{"metadata":{"total_cost":0.02}}]})",
       0.0 + 0.01 + 0.02, std::nullopt},
      {R"({"total_cost":2})", 2, std::nullopt},
      {R"({"prompt_tokens":null,"metadata":{"prompt_tokens":12}})", 0, Opt(12)},
      {R"({"prompt_tokens":"","metadata":{"prompt_tokens":12}})", 0, std::nullopt},
      {R"({"prompt_tokens":" 12 "})", 0, Opt(12)},
      {R"({"metadata":{"prompt_tokens":false}})", 0, Opt(0)},
  };
  for (const Case& c : cases) {
    const EvalTrial trial = read_one(c.run);
    EXPECT_EQ(trial.cost_usd, c.cost) << c.run;
    EXPECT_EQ(trial.prompt_tokens, c.prompt_tokens) << c.run;
  }

  const EvalTrial tokens = read_one(
      R"({"completion_tokens":5,"cached_tokens":null,"reasoning_tokens":"7",)"
      R"("metadata":{"cached_tokens":3,"reasoning_tokens":9},)"
      R"("child_runs":[{"prompt_tokens":null,"completion_tokens":2,"metadata":{"prompt_tokens":4}}]})");
  EXPECT_EQ(tokens.completion_tokens, Opt(5));
  EXPECT_EQ(tokens.cached_tokens, Opt(3));
  EXPECT_EQ(tokens.reasoning_tokens, Opt(7));
  EXPECT_EQ(tokens.cache_write_tokens, std::nullopt);
  EXPECT_EQ(tokens.steps->front().prompt_tokens, Opt(4));
  EXPECT_EQ(tokens.steps->front().completion_tokens, Opt(2));
}

// Sets TZ for one test and puts the previous setting back afterwards.
class LangsmithDurations : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* previous = std::getenv("TZ")) previous_ = previous;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
  }
  void TearDown() override {
    if (previous_) {
      setenv("TZ", previous_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> previous_;
};

TEST_F(LangsmithDurations, LatencyOrStartAndEnd) {
  struct Case {
    const char* run;
    Opt duration;
  };
  const Case cases[] = {
      {R"({"latency":2.5})", Opt(2500)},
      {R"({"latency":150})", Opt(150)},
      {R"({"latency":100})", Opt(100000)},
      {R"({"latency":0.0015})", Opt(2)},
      {R"({"latency":0.5005})", Opt(500)},
      {R"({"latency":-1})", Opt(-1000)},
      {R"({"latency":"2","start_time":"2026-10-01T10:00:00Z","end_time":"2026-10-01T10:00:01.5Z"})",
       Opt(2000)},
      {R"({"latency":"2 s","start_time":"2026-10-01T10:00:00Z",)"
       R"("end_time":"2026-10-01T10:00:01.5Z"})",
       Opt(1500)},
      {R"({"start_time":"2026-10-01T10:00:01Z","end_time":"2026-10-01T10:00:00Z"})", std::nullopt},
      {R"({"start_time":"2026-10-01T10:00:00Z","end_time":"yesterday"})", std::nullopt},
      {R"({"start_time":1000,"end_time":4000.5})", Opt(3000.5)},
      {R"({"start_time":0,"end_time":4000})", std::nullopt},
      {R"({"start_time":true,"end_time":4000})", std::nullopt},
      {R"({"start_time":"2026-10-01T10:00:00Z","end_time":"2026-10-01T10:00:00Z"})", Opt(0)},
      // Times without an offset are local: Berlin skips an hour that night.
      {R"({"start_time":"2026-03-29T01:30:00","end_time":"2026-03-29T03:30:00"})", Opt(3'600'000)},
      {R"({"start_time":"2026-10-01T12:00:00","end_time":"2026-10-01T10:00:30Z"})", Opt(30'000)},
  };
  for (const Case& c : cases) EXPECT_EQ(read_one(c.run).duration_ms, c.duration) << c.run;

  const EvalTrial trial = read_one(R"({"child_runs":[{"latency":0.25},{}]})");
  EXPECT_EQ(trial.steps->at(0).duration_ms, Opt(250));
  EXPECT_EQ(trial.steps->at(1).duration_ms, std::nullopt);
}

TEST(LangsmithReader, MetadataIdsAndDefaults) {
  const TrialList trials = read_langsmith_trials(json(
      R"([{"run_type":null,"reference_example_id":0}, {"tags":[],"trace_id":"t","run_type":"llm",)"
      R"("reference_example_id":42,"error":"failed"}, "not a run"])"));
  ASSERT_EQ(trials.size(), 3u);
  EXPECT_EQ(to_json_text(*trials[0].metadata, false), R"({"runType":null})");
  EXPECT_EQ(trials[0].task_id, std::nullopt);
  EXPECT_EQ(to_json_text(*trials[1].metadata, false),
            R"({"runType":"llm","traceId":"t","tags":[]})");
  EXPECT_EQ(trials[1].task_id, "42");
  EXPECT_FALSE(trials[1].passed);
  EXPECT_EQ(trials[1].error_category, std::nullopt);
  EXPECT_EQ(trials[1].error_message, std::nullopt);

  EvalTrial expected;
  expected.trial_id = "langsmith-2";
  expected.model = "unknown-model";
  expected.config_id = "unknown-model";
  expected.config_name = "unknown-model";
  expected.provider = "unknown";
  expected.metadata = boost::json::object();
  EXPECT_EQ(trials[2], expected);
}

}  // namespace
}  // namespace korvex
