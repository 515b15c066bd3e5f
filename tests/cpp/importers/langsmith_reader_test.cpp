/*
 * Checks how read_langsmith_trials turns LangSmith run lists into EvalTrial records, either from
 * parsed JSON or, for fixture files, through import_eval_data with format auto-detection. The
 * small helpers parse inline JSON, wrap a single run into a one-element list and expect one trial
 * back, and flatten a trial's steps into their names. Table-driven tests cover how runs are linked
 * into trees, how model, provider and configuration are chosen, the pass rules for trials and
 * steps, cost and token fallbacks, durations and the exact warning texts. The duration tests run
 * under a fixture that sets TZ and restores it afterwards, because times without an offset are
 * read in local time.
 */
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "importers/import_dispatch.h"
#include "importers/langsmith_reader.h"
#include "records/json_text.h"
#include "records/json_writer.h"
#include "system/file_io.h"
#include "trial_printing.h"

namespace korvex {
namespace {

using Opt = std::optional<double>;

// Unwraps the parse result without checking it, so every inline literal in these tests must be
// well-formed JSON.
boost::json::value json(std::string_view text) {
  return parse_json_text(text).value();
}

// Brackets a single run into a list so cases can be written as one object. On a count other than
// one the expectation fails with the run text attached, and an empty list yields a default
// EvalTrial so the caller's field checks fail instead of reading past the end.
EvalTrial read_one(const std::string& run) {
  TrialList trials = read_langsmith_trials(json("[" + run + "]"));
  EXPECT_EQ(trials.size(), 1u) << run;
  return trials.empty() ? EvalTrial{} : trials.front();
}

// A trial whose steps are nullopt gives the same empty list as one with no steps, so tests that
// must tell the two apart check steps.has_value() separately.
std::vector<std::string> step_names(const EvalTrial& trial) {
  std::vector<std::string> names;
  if (trial.steps) {
    for (const TrialStep& step : *trial.steps) names.push_back(step.step);
  }
  return names;
}

// Goes through import_eval_data with InputFormat::Auto, so the fixture must also be recognised as
// LangSmith. Its two root runs come back as two trials in file order, and comparing whole
// EvalTrial values pins every field, nullopt ones included.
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
  // The configuration joins model and prompt version: gpt-4o and v3 give the id "gpt-4o@v3" and
  // the name "gpt-4o (v3)".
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
  // Compares the serialized text too, which fixes the key order runType, traceId, tags in the
  // metadata the reader builds.
  EXPECT_EQ(to_json_text(*first.metadata, false),
            R"({"runType":"chain","traceId":"trace-1","tags":["prod"]})");

  const EvalTrial& second = (*trials)[1];
  EvalTrial expected_second;
  expected_second.trial_id = "run-root-2";
  expected_second.model = "o3-mini";
  // With no prompt version, configuration id and name are the bare model.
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

std::string fixture(const std::string& name) {
  return read_file_bytes(std::string(KORVEX_FIXTURES_DIR) + "/langsmith/" + name).value();
}

// A webhook's runs of one agent trace: the children name their ancestors in
// "parent_run_ids" and say "is_root": false; the LLM calls sit two levels
// down; costs are Decimals written as text.
TEST(LangsmithReader, AgentTraceFromWebhook) {
  std::vector<std::string> warnings;
  auto trials = import_eval_data(fixture("agent_trace_webhook.json"), InputFormat::Auto, &warnings);
  ASSERT_TRUE(trials.has_value()) << trials.error();
  // An empty warning list shows that every child found its parent through parent_run_ids or
  // is_root, none being counted as left out.
  EXPECT_EQ(warnings, std::vector<std::string>{});
  ASSERT_EQ(trials->size(), 1u);
  const EvalTrial& trial = trials->front();
  EXPECT_EQ(trial.trial_id, "1f0e7a52-9c1d-4d3e-8b6a-5f4e3d2c1b0a");
  EXPECT_EQ(trial.config_id, "gpt-4o");
  EXPECT_EQ(trial.provider, "openai");
  EXPECT_TRUE(trial.passed);
  EXPECT_EQ(trial.cost_usd, 0.0097);
  // From its start and end times, not its latency of 150.42 read as milliseconds.
  ASSERT_TRUE(trial.duration_ms.has_value());
  // 150.42 s between the start and end times is 150420 ms; EXPECT_NEAR leaves room for rounding in
  // the fractional seconds.
  EXPECT_NEAR(*trial.duration_ms, 150420, 0.01);
  EXPECT_EQ(trial.prompt_tokens, Opt(2870));
  // Only the root's direct children become steps, so the LLM calls two levels down give the trial
  // its model but no steps of their own, and the two call_model runs stay separate steps.
  EXPECT_EQ(step_names(trial), (std::vector<std::string>{"call_model", "tools", "call_model"}));
}

// Two experiments of one chain, which names no model itself: gpt-4o at 3 of
// 4 and gpt-4o-mini at 2 of 4.
TEST(LangsmithReader, ChainsTakeTheModelOfTheirLlmRuns) {
  std::vector<std::string> warnings;
  auto trials = import_eval_data(fixture("two_experiments.json"), InputFormat::Auto, &warnings);
  ASSERT_TRUE(trials.has_value()) << trials.error();
  EXPECT_EQ(warnings, std::vector<std::string>{});
  ASSERT_EQ(trials->size(), 8u);
  std::map<std::string, std::pair<int, int>> passed;  // configuration: passed, trials
  std::map<std::string, double> cost;
  for (const EvalTrial& trial : *trials) {
    // Tallies passes, trials and summed cost per configuration id; std::map makes the comparison
    // independent of trial order.
    passed[trial.config_id].first += trial.passed ? 1 : 0;
    passed[trial.config_id].second += 1;
    cost[trial.config_id] += trial.cost_usd;
  }
  EXPECT_EQ(passed, (std::map<std::string, std::pair<int, int>>{{"gpt-4o", {3, 4}},
                                                                {"gpt-4o-mini", {2, 4}}}));
  // Four trials per configuration at the same cost each; EXPECT_DOUBLE_EQ absorbs rounding from
  // adding them up.
  EXPECT_DOUBLE_EQ(cost["gpt-4o"], 4 * 0.00412);
  EXPECT_DOUBLE_EQ(cost["gpt-4o-mini"], 4 * 0.00025);
}

TEST(LangsmithReader, TreesAndTheirWarnings) {
  struct Case {
    const char* name;
    const char* runs;
    std::vector<std::string> trial_ids;
    const char* model;  // of the first trial
    std::vector<std::string> warnings;
  };
  // The cases fix the linking rules: the last entry of parent_run_ids is the direct parent, and
  // is_root false attaches a run to the run named by its trace_id. A run whose parent is absent is
  // left out, and so is a run beneath such an orphan: y, under x, and z, with is_root false and no
  // trace_id, make up the 3 of 4. With no root run at all, each trace becomes a trial named by its
  // trace id. The session warning counts configurations holding runs of more than one session_id:
  // "answer" spans s1 and s2, while "other" has one session.
  const Case cases[] = {
      {"parent_run_ids alone make a child of the last of them",
       R"([{"id":"r","name":"agent"},
           {"id":"c","parent_run_ids":["r"],"name":"call_model"},
           {"id":"l","parent_run_ids":["r","c"],"run_type":"llm",
            "extra":{"metadata":{"ls_model_name":"gpt-4o"}}}])",
       {"r"},
       "gpt-4o",
       {}},
      {"is_root false makes a child of the trace's root",
       R"([{"id":"r","name":"agent","is_root":true},
           {"id":"l","is_root":false,"trace_id":"r","run_type":"llm",
            "extra":{"invocation_params":{"model":"claude-3-5-haiku"}}}])",
       {"r"},
       "claude-3-5-haiku",
       {}},
      {"a root naming its model keeps it",
       R"([{"id":"r","metadata":{"ls_model_name":"m0"}},
           {"id":"l","parent_run_id":"r","run_type":"llm","metadata":{"ls_model_name":"m1"}}])",
       {"r"},
       "m0",
       {}},
      {"a root without LLM runs beneath is named after itself",
       R"([{"id":"r","name":"agent"}, {"id":"t","parent_run_id":"r","run_type":"tool"}])",
       {"r"},
       "agent",
       {}},
      {"several models beneath are joined in name order",
       R"([{"id":"r","name":"router"},
           {"id":"a","parent_run_id":"r","run_type":"llm","metadata":{"ls_model_name":"gpt-4o"}},
           {"id":"b","parent_run_id":"r","run_type":"llm",
            "metadata":{"ls_model_name":"gpt-4o-mini"}},
           {"id":"c","parent_run_id":"b","run_type":"llm","metadata":{"ls_model_name":"gpt-4o"}}])",
       {"r"},
       "gpt-4o+gpt-4o-mini",
       {"1 of 1 trials name no model on their root run, and the runs beneath it call several "
        "models: they are named by the models joined with + (first: \"gpt-4o+gpt-4o-mini\"); put "
        "ls_model_name in the root run's metadata to name the configuration"}},
      {"runs whose parent is not in the file are counted",
       R"([{"id":"r","name":"agent"}, {"id":"x","parent_run_id":"gone"},
           {"id":"y","parent_run_ids":["gone","x"]}, {"id":"z","is_root":false}])",
       {"r"},
       "agent",
       {"3 of 4 runs are left out: their parent run is not in the file (export whole traces)"}},
      {"without root runs, one trial per trace",
       R"([{"id":"a","trace_id":"t1","parent_run_id":"t1","run_type":"llm","status":"success",
            "metadata":{"ls_model_name":"gpt-4o"},"total_cost":"0.01"},
           {"id":"b","trace_id":"t2","parent_run_id":"t2","run_type":"llm","status":"success",
            "metadata":{"ls_model_name":"gpt-4o"}},
           {"id":"c","trace_id":"t1","parent_run_id":"a","run_type":"tool"}])",
       {"t1", "t2"},
       "gpt-4o",
       {"the file holds no root run, only runs beneath one: its runs (3) are read one trial per "
        "trace (2 traces), from the runs at the top of each; export the root runs too for their "
        "own outcome, feedback and cost"}},
      {"sessions that fall into one configuration",
       R"([{"id":"r1","name":"answer","session_id":"s1"},
           {"id":"r2","name":"answer","session_id":"s2"},
           {"id":"r3","name":"other","session_id":"s2"},
           {"id":"r4","name":"answer","session_id":"s2"}])",
       {"r1", "r2", "r3", "r4"},
       "answer",
       {"1 of 2 configurations hold runs of several sessions (experiments) and are read as one "
        "(first: \"answer\", 2 sessions); to tell the experiments apart, put a prompt_version or "
        "the model (ls_model_name) in each experiment's run metadata, or analyze each experiment's "
        "runs on their own"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> warnings;
    const TrialList trials = read_langsmith_trials(json(c.runs), &warnings);
    std::vector<std::string> ids;
    // A missing trial id shows as "?" so the comparison can report it.
    for (const EvalTrial& trial : trials) ids.push_back(trial.trial_id.value_or("?"));
    EXPECT_EQ(ids, c.trial_ids) << c.name;
    EXPECT_EQ(warnings, c.warnings) << c.name;
    // The model is checked only on the first trial, and only when there is one.
    if (trials.empty()) continue;
    EXPECT_EQ(trials[0].model, c.model) << c.name;
  }
}

// A trace far deeper than a call stack: each run the child of the one before.
TEST(LangsmithReader, DeepTrace) {
  // Builds r0 to r200000, each pointing at the one before through parent_run_id; only the last is
  // an LLM run with a model, so the root's model has to be found 200,000 levels down.
  boost::json::array runs;
  runs.push_back(boost::json::object{{"id", "r0"}, {"name", "agent"}});
  constexpr int kDepth = 200'000;
  for (int i = 1; i <= kDepth; ++i) {
    boost::json::object run{{"id", "r" + std::to_string(i)},
                            {"parent_run_id", "r" + std::to_string(i - 1)}};
    if (i == kDepth) {
      run["run_type"] = "llm";
      run["metadata"] = boost::json::object{{"ls_model_name", "gpt-4o"}};
    }
    runs.push_back(std::move(run));
  }
  std::vector<std::string> warnings;
  const TrialList trials = read_langsmith_trials(boost::json::value(std::move(runs)), &warnings);
  ASSERT_EQ(trials.size(), 1u);
  EXPECT_EQ(trials[0].model, "gpt-4o");
  // No warnings: every run in the chain reaches the root, so none is counted as left out.
  EXPECT_EQ(warnings, std::vector<std::string>{});
}

// A trace without its root: its trial gathers the runs at its top.
TEST(LangsmithReader, TraceWithoutItsRoot) {
  // Runs a and b name the absent run t as parent, and c sits under b. The trial takes the trace id
  // t as its id, the reference_example_id found on b as task id, tokens 10 + 5 from the two top
  // runs, and the text cost "0.01" as a number; c's cost of 0.5 is not added.
  const TrialList trials = read_langsmith_trials(json(
      R"([{"id":"a","trace_id":"t","parent_run_ids":["t"],"name":"ChatOpenAI","run_type":"llm",
           "status":"success",
           "metadata":{"ls_model_name":"gpt-4o"},"total_cost":"0.01","prompt_tokens":10,
           "start_time":"2026-10-01T10:00:00Z","end_time":"2026-10-01T10:00:01Z"},
          {"id":"b","trace_id":"t","parent_run_ids":["t"],"name":"search","run_type":"tool",
           "status":"success",
           "total_cost":0.002,"prompt_tokens":5,"reference_example_id":"ex-1",
           "start_time":"2026-10-01T10:00:01Z","end_time":"2026-10-01T10:00:03Z"},
          {"id":"c","trace_id":"t","parent_run_ids":["t","b"],"run_type":"llm",
           "metadata":{"ls_model_name":"gpt-4o"},"total_cost":0.5}])"));
  ASSERT_EQ(trials.size(), 1u);
  const EvalTrial& trial = trials[0];
  EXPECT_EQ(trial.trial_id, "t");
  EXPECT_EQ(trial.task_id, "ex-1");
  EXPECT_EQ(trial.config_id, "gpt-4o");
  EXPECT_TRUE(trial.passed);
  EXPECT_EQ(trial.cost_usd, 0.01 + 0.002);  // the top runs' costs cover the runs beneath
  EXPECT_EQ(trial.prompt_tokens, Opt(15));
  // a spans 1 s and b 2 s, together 10:00:00 to 10:00:03, giving 3000 ms.
  EXPECT_EQ(trial.duration_ms, Opt(3000));
  EXPECT_EQ(step_names(trial), (std::vector<std::string>{"ChatOpenAI", "search"}));
  // The metadata holds only traceId: nothing here gives the trial a runType or tags.
  EXPECT_EQ(to_json_text(*trial.metadata, false), R"({"traceId":"t"})");
}

// Only a top-level array or an object with a "runs" array yields trials; other shapes give none.
// Ids 0 and "" count as missing, and a non-object entry such as 3 still becomes a trial.
TEST(LangsmithReader, RunLists) {
  struct Case {
    const char* document;
    std::vector<std::string> trial_ids;
  };
  // A trial without a usable id is named langsmith- plus its position among the trials, not among
  // the runs: in {"runs": [{"id":"a"}, {"parent_run_id":"a"}, {}]} the child of a is no trial, so
  // the third run becomes langsmith-1.
  const Case cases[] = {
      {R"({"runs": {}})", {}},
      {R"(5)", {}},
      {R"({"run": [{}]})", {}},
      // Without any root run, one trial per trace.
      {R"([{"parent_run_id":"x"}, {"parent_run_id":"y"}])", {"langsmith-0", "langsmith-1"}},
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

// Steps come from a child_runs array when there is one, even an empty one; otherwise from flat
// runs whose parent_run_id matches the trial's id, in file order wherever the parent stands. A
// child_runs value that is not an array is passed over in favour of the flat children. Ids match
// by text, so 7 and "7" link both ways, and only direct children become steps.
TEST(LangsmithReader, ChildrenNestedOrFlat) {
  struct Case {
    const char* document;
    std::vector<std::vector<std::string>> steps;  // per trial
  };
  // A non-object child is still a step, named "step". In the last case the empty parent id is
  // falsy, so both runs are roots with no steps.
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
      // An empty step list is stored as nullopt, not as an empty vector, even for child_runs: [].
      EXPECT_EQ(trials[i].steps.has_value(), !c.steps[i].empty()) << c.document;
    }
  }
}

// The model comes from extra.metadata whenever that key is present and truthy, even if it names no
// model or is not an object; only otherwise is the top-level metadata read, under ls_model_name,
// model_name or model. Failing those, the run's name is used, then "unknown-model". An empty
// ls_provider or provider is skipped and the provider is guessed from the model (gpt-4o and o1
// give openai, gemini google, claude anthropic), else "unknown". The version is prompt_version,
// numbers included, or prompt_id when that is empty.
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
  // Scores are read from feedback_stats first, as a list of key and avg or an object keyed by
  // feedback name, then from the feedback list by score or, when score is unreadable, by value. A
  // text avg or score is unreadable, a non-object entry is skipped so a later readable one counts,
  // and stats without avg fall through to feedback: {"correctness":{"n":1}} with feedback accuracy
  // 0 fails, while stats accuracy 1 outweighs feedback accuracy 0.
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
  // The expected list pins file order as well as outcomes: four gpt-4o-mini trials, then five
  // gpt-4o ones.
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

// A step's pass value comes from its status and error only, never from feedback: status is matched
// without regard to case and an error string fails it. With no status, error null passes and error
// false fails. Feedback alone, or a child that is not an object, leaves passed as nullopt.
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
    // Each child is wrapped as the only element of a root's child_runs.
    const EvalTrial trial = read_one(std::string(R"({"child_runs":[)") + c.child + "]}");
    ASSERT_TRUE(trial.steps.has_value()) << c.child;
    EXPECT_EQ(trial.steps->front().passed, c.passed) << c.child;
  }
}

// A non-zero total_cost is the run's cost even when its children cost more. A total_cost of
// exactly 0 becomes the sum of the children's costs, each child taking the same metadata fallback,
// yet stays 0 with no children. Text counts only as a plain decimal, so "0.05" is read while
// "$0.05" falls back to metadata.total_cost.
TEST(LangsmithReader, CostAndTokens) {
  struct Case {
    const char* run;
    double cost;
    Opt prompt_tokens;
  };
  // A null token count falls back to metadata, but an empty string does not and gives nullopt;
  // padded text " 12 " reads as 12, and false in metadata reads as 0. The cost is 0 when none is
  // found.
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

  // A readable top-level count wins, "7" over metadata 9, while a null falls back to metadata,
  // giving cached 3. Children follow the same rule, so the step gets 4 prompt tokens from its
  // metadata.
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
    // The previous value is copied before setenv, since the pointer getenv returns may not survive
    // a later change to the environment.
    if (const char* previous = std::getenv("TZ")) previous_ = previous;
    setenv("TZ", "Europe/Berlin", 1);
    // tzset makes the C time functions pick up the new zone before any local time is converted.
    tzset();
  }
  void TearDown() override {
    // Restores the earlier value, or unsets TZ if there was none before the test.
    if (previous_) {
      setenv("TZ", previous_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Empty when TZ was unset before the test.
  std::optional<std::string> previous_;
};

// A lone latency is taken as seconds and given in whole milliseconds: 2.5 gives 2500, 0.0015 gives
// 2, 0.5005 gives 500, -1 gives -1000. 100 is still read as seconds, 100000 ms, while 150 is kept
// as 150 ms. Start and end times win when both parse and the end is not before the start;
// otherwise a latency, text included, is used, and without one the duration is nullopt.
TEST_F(LangsmithDurations, LatencyOrStartAndEnd) {
  struct Case {
    const char* run;
    Opt duration;
  };
  // Numeric times are subtracted as they stand (4000.5 - 1000 = 3000.5), while a zero or boolean
  // start gives nothing. Berlin clocks jump from 02:00 to 03:00 that night, so 01:30 to 03:30
  // local spans one hour; on the autumn day Berlin is at UTC+2, so local 12:00 is 10:00Z, 30 s
  // before the end.
  const Case cases[] = {
      {R"({"latency":2.5})", Opt(2500)},
      {R"({"latency":150})", Opt(150)},
      {R"({"latency":100})", Opt(100000)},
      {R"({"latency":0.0015})", Opt(2)},
      {R"({"latency":0.5005})", Opt(500)},
      {R"({"latency":-1})", Opt(-1000)},
      {R"({"latency":"2","start_time":"2026-10-01T10:00:00Z","end_time":"2026-10-01T10:00:01.5Z"})",
       Opt(1500)},
      {R"({"latency":"2 s","start_time":"2026-10-01T10:00:00Z",)"
       R"("end_time":"2026-10-01T10:00:01.5Z"})",
       Opt(1500)},
      // Start and end times win over a latency; a latency is read only without them.
      {R"({"latency":150,"start_time":"2026-10-01T10:00:00Z","end_time":"2026-10-01T10:02:30Z"})",
       Opt(150'000)},
      {R"({"latency":2.5,"start_time":"2026-10-01T10:00:01Z","end_time":"2026-10-01T10:00:00Z"})",
       Opt(2500)},
      {R"({"latency":"0.25"})", Opt(250)},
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

  // Steps read their latency the same way; a child with no time fields gets nullopt.
  const EvalTrial trial = read_one(R"({"child_runs":[{"latency":0.25},{}]})");
  EXPECT_EQ(trial.steps->at(0).duration_ms, Opt(250));
  EXPECT_EQ(trial.steps->at(1).duration_ms, std::nullopt);
}

// run_type null is kept as runType null in the metadata; reference_example_id 0 gives no task id,
// while 42 becomes the text "42". An error without a status fails the run but sets neither
// error_category nor error_message. A list entry that is not an object still yields a trial with
// all defaults: the positional id, unknown-model for model and configuration, provider unknown and
// empty metadata.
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
