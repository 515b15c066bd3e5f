/*
 * Tests for the Braintrust reader, which turns Braintrust JSON into EvalTrial values. Each test
 * builds or loads a document, reads it through read_braintrust_trials directly or through
 * import_eval_data (with format detection or an explicit Braintrust format), and compares the
 * trials' fields with expected values. Fixtures come from the braintrust folder under
 * KORVEX_FIXTURES_DIR. Tests that pass a warnings vector compare it exactly, so an empty expected
 * list asserts that no warning was raised. The cases cover export records, fetched events, span
 * trees and their merge rows, document shapes, and how model, configuration, outcome, cost,
 * duration, tokens, ids and metadata are derived.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "importers/braintrust_reader.h"
#include "importers/import_dispatch.h"
#include "records/json_text.h"
#include "records/json_writer.h"
#include "system/file_io.h"
#include "trial_printing.h"

namespace korvex {
namespace {

using Opt = std::optional<double>;

// Unwraps the parse result with value(), so every test text here must be valid JSON.
boost::json::value json(std::string_view text) {
  return parse_json_text(text).value();
}

// Wraps one record in a JSON array so it takes the same path as a whole document. The size check
// is non-fatal, and the empty-list fallback keeps callers from indexing an empty list after that
// failure.
EvalTrial read_one(const std::string& record) {
  TrialList trials = read_braintrust_trials(json("[" + record + "]"));
  EXPECT_EQ(trials.size(), 1u) << record;
  return trials.empty() ? EvalTrial{} : trials.front();
}

// The fixture path comes from the KORVEX_FIXTURES_DIR build macro; value() unwraps the read, so a
// missing fixture stops the test.
std::string fixture(const std::string& name) {
  return read_file_bytes(std::string(KORVEX_FIXTURES_DIR) + "/braintrust/" + name).value();
}

// Auto detection must recognise this fixture as Braintrust. The second record has no id, so it is
// named "braintrust-1" from its zero-based position. Configuration ids join model and prompt
// version as "model@version", with names as "model (version)".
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
  // The text comparison pins the member order (experimentId before datasetRecordId), which
  // comparing boost::json values alone would not check.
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
  // A null experiment id is kept as null, and a record without a dataset record id gets no
  // datasetRecordId member.
  expected_second.metadata = json(R"({"experimentId":null})");
  EXPECT_EQ(second, expected_second);
  EXPECT_EQ(to_json_text(*second.metadata, false), R"({"experimentId":null})");
}

// An explicit Braintrust format reads a fetch-events response, taking outcome, cost and model from
// each event.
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

// An experiment fetched with its spans: per example a root span, the task
// with its LLM call, and two score spans, one with its judge's LLM call.
TEST(BraintrustReader, SpanTreeTrialsAreTheRootSpans) {
  std::vector<std::string> warnings;
  auto trials = import_eval_data(fixture("experiment_spans.json"), InputFormat::Auto, &warnings);
  ASSERT_TRUE(trials.has_value()) << trials.error();
  // Every span in this fixture has its root present, so no warning is expected.
  EXPECT_EQ(warnings, std::vector<std::string>{});
  // Five examples give five trials: child spans (task, LLM call, scores) never become trials of
  // their own.
  ASSERT_EQ(trials->size(), 5u);
  struct Expected {
    bool passed;
    double cost;  // the task's LLM call; the judge's $0.0025 is left out
    double prompt_tokens;
    double completion_tokens;
  };
  // Per example: outcome, the task LLM call's cost, and its prompt and completion tokens.
  const Expected expected[] = {{true, 0.000081, 412, 38},
                               {true, 0.000066, 398, 12},
                               {false, 0.000093, 430, 51},
                               {true, 0.000072, 405, 29},
                               {false, 0.000105, 420, 66}};
  for (std::size_t i = 0; i < 5; ++i) {
    const EvalTrial& trial = (*trials)[i];
    const std::string example = "ex" + std::to_string(i + 1);
    // Trial ids are the root span ids, and task ids come from each example's dataset record.
    EXPECT_EQ(trial.trial_id, example + "-root");
    EXPECT_EQ(trial.task_id, "ds-" + std::to_string(i + 1));
    // No prompt version is present, so the configuration id is the model name alone.
    EXPECT_EQ(trial.config_id, "gpt-4o-mini") << example;
    EXPECT_EQ(trial.model, "gpt-4o-mini") << example;
    EXPECT_EQ(trial.provider, "openai") << example;
    EXPECT_EQ(trial.passed, expected[i].passed) << example;
    EXPECT_EQ(trial.cost_usd, expected[i].cost) << example;
    EXPECT_EQ(trial.prompt_tokens, Opt(expected[i].prompt_tokens)) << example;
    EXPECT_EQ(trial.completion_tokens, Opt(expected[i].completion_tokens)) << example;
    // The task span's start to its end; the root's 2.4 s include the scorers.
    EXPECT_EQ(trial.duration_ms, Opt(1190)) << example;
  }
}

// Rows as the SDK logs them: a span's later updates are rows marked
// "_is_merge" with the span's id.
TEST(BraintrustReader, MergeRowsUpdateTheirRow) {
  // A .jsonl fixture: Auto detection must read one JSON row per line.
  auto trials = import_eval_data(fixture("span_merges.jsonl"), InputFormat::Auto);
  ASSERT_TRUE(trials.has_value()) << trials.error();
  ASSERT_EQ(trials->size(), 2u);
  const EvalTrial& first = (*trials)[0];
  EXPECT_EQ(first.trial_id, "r1");
  EXPECT_EQ(first.config_id, "claude-3-5-haiku-20241022");
  EXPECT_EQ(first.provider, "anthropic");
  EXPECT_FALSE(first.passed);                // Correctness 0, merged in
  EXPECT_EQ(first.cost_usd, 0.000448);       // its LLM call's
  EXPECT_EQ(first.prompt_tokens, Opt(350));  // likewise
  const EvalTrial& second = (*trials)[1];
  EXPECT_EQ(second.trial_id, "r2");
  EXPECT_TRUE(second.passed);
  // The merge row's estimated_cost on the root wins over its LLM call's cost.
  EXPECT_EQ(second.cost_usd, 0.0011);  // the root's own estimated_cost, merged in
  EXPECT_EQ(second.completion_tokens, Opt(27));
}

TEST(BraintrustReader, SpanTreeReadings) {
  // One span-tree document per case. The expected model, outcome and cost are those of the first
  // trial.
  struct Case {
    const char* name;
    const char* rows;
    std::vector<std::string> trial_ids;
    const char* model;  // of the first trial
    bool passed;
    double cost;
    std::vector<std::string> warnings;
  };
  // Traced expectations. Case two gives 0.012: the task's text cost "0.01" already covers its LLM
  // child's 0.004, so only the tool span's 0.002 is added. In case four, scores A 1 and B 0.5 pass
  // the root, while the score span's 0.3 and its judge's 0.2 and model stay out. In case seven,
  // the merge x:1 lands on the row with transaction "20", turning x:0,y:1 into x:1,y:1; the row
  // with transaction "9" is ignored.
  const Case cases[] = {
      {"is_root false without parents hangs from its trace's root",
       R"([{"id":"r","span_id":"r","root_span_id":"r"},
           {"id":"c","span_id":"c","root_span_id":"r","is_root":false,
            "span_attributes":{"type":"llm"},"metadata":{"model":"m1"},"metrics":{"cost":0.5}}])",
       {"r"},
       "m1",
       false,
       0.5,
       {}},
      {"a span's cost covers the spans beneath it",
       R"([{"id":"r","span_id":"r","span_parents":[],"scores":{"x":1}},
           {"id":"t","span_id":"t","span_parents":["r"],"span_attributes":{"type":"task"},
            "metrics":{"estimated_cost":"0.01"}},
           {"id":"l","span_id":"l","span_parents":["t"],"span_attributes":{"type":"llm"},
            "metadata":{"model":"m1"},"metrics":{"estimated_cost":0.004}},
           {"id":"k","span_id":"k","span_parents":["r"],"span_attributes":{"type":"tool"},
            "metrics":{"cost":0.002}}])",
       {"r"},
       "m1",
       true,
       0.01 + 0.002,
       {}},
      {"the root's own cost and model win over its task's",
       R"([{"id":"r","span_id":"r","is_root":true,"metadata":{"model":"m0"},"metrics":{"cost":0}},
           {"id":"l","span_id":"l","span_parents":["r"],"span_attributes":{"type":"llm"},
            "metadata":{"model":"m1"},"metrics":{"cost":0.004}}])",
       {"r"},
       "m0",
       false,
       0,
       {}},
      {"a root without scores is judged by its score spans",
       R"([{"id":"r","span_id":"r","span_parents":null},
           {"id":"s1","span_id":"s1","span_parents":["r"],"span_attributes":{"type":"score"},
            "scores":{"A":1}},
           {"id":"s2","span_id":"s2","span_parents":["r"],"span_attributes":{"type":"score"},
            "scores":{"B":0.5},"metrics":{"cost":0.3}},
           {"id":"j","span_id":"j","span_parents":["s2"],"span_attributes":{"type":"llm"},
            "metadata":{"model":"judge"},"metrics":{"cost":0.2}}])",
       {"r"},
       "unknown-model",
       true,
       0,
       {}},
      {"several models in the task are joined in name order",
       R"([{"id":"r","span_id":"r","span_parents":[]},
           {"id":"a","span_id":"a","span_parents":["r"],"span_attributes":{"type":"llm"},
            "metadata":{"model":"zeta"}},
           {"id":"b","span_id":"b","span_parents":["a"],"span_attributes":{"type":"llm"},
            "metadata":{"model":"alpha"}}])",
       {"r"},
       "alpha+zeta",
       false,
       0,
       {"1 of 1 trials name no model on their root span, and their task calls several models: "
        "they are named by the models joined with + (first: \"alpha+zeta\"); put \"model\" in "
        "the root span's metadata to name the configuration"}},
      {"spans whose root is not in the file are counted",
       R"([{"id":"r","span_id":"r","root_span_id":"r"},
           {"id":"x","span_id":"x","root_span_id":"gone","span_parents":["gone"]},
           {"id":"y","span_id":"y","root_span_id":"gone","span_parents":["x"]}])",
       {"r"},
       "unknown-model",
       false,
       0,
       {"2 of 3 spans are left out: the root span of their example is not in the file (fetch "
        "the experiment with all its spans)"}},
      {"an update before its row, and a repeated row with an older transaction",
       R"([{"id":"r","_is_merge":true,"scores":{"x":1}},
           {"id":"r","span_id":"r","root_span_id":"r","_xact_id":"20","metadata":{"model":"new"},
            "scores":{"x":0,"y":1}},
           {"id":"r","span_id":"r","root_span_id":"r","_xact_id":"9","metadata":{"model":"old"}}])",
       {"r"},
       "new",
       true,
       0,
       {}},
      {"a later whole row replaces an earlier one and keeps later updates",
       R"([{"id":"r","span_id":"r","metadata":{"model":"old"}},
           {"id":"r","span_id":"r","metadata":{"model":"new"}},
           {"id":"r","_is_merge":true,"metadata":{"prompt_version":"v1"},
            "scores":{"passed":true}}])",
       {"r"},
       "new",
       true,
       0,
       {}},
  };
  // Each case reads its rows with a fresh warnings vector, so one case's warnings cannot leak into
  // the next.
  for (const Case& c : cases) {
    std::vector<std::string> warnings;
    const TrialList trials = read_braintrust_trials(json(c.rows), &warnings);
    std::vector<std::string> ids;
    // A trial without an id shows as "?", so a missing id fails the id comparison instead of
    // throwing.
    for (const EvalTrial& trial : trials) ids.push_back(trial.trial_id.value_or("?"));
    EXPECT_EQ(ids, c.trial_ids) << c.name;
    EXPECT_EQ(warnings, c.warnings) << c.name;
    // Skips the field checks when the reader yields nothing, so trials[0] is never read from an
    // empty list.
    if (trials.empty()) continue;
    EXPECT_EQ(trials[0].model, c.model) << c.name;
    EXPECT_EQ(trials[0].passed, c.passed) << c.name;
    EXPECT_EQ(trials[0].cost_usd, c.cost) << c.name;
  }
}

// A span tree far deeper than a call stack: each span the child of the one before.
TEST(BraintrustReader, DeepSpanTree) {
  boost::json::array rows;
  // The single root. Every other span hangs one level below the span before it, giving a chain of
  // 200,000 spans.
  rows.push_back(boost::json::object{{"id", "s0"}, {"span_id", "s0"}, {"is_root", true}});
  constexpr int kDepth = 200'000;
  for (int i = 1; i <= kDepth; ++i) {
    boost::json::object row{{"id", "s" + std::to_string(i)},
                            {"span_id", "s" + std::to_string(i)},
                            {"span_parents", boost::json::array{"s" + std::to_string(i - 1)}}};
    // Only the deepest span carries the LLM type, model and cost, so the trial's model and cost
    // can only come from the bottom of the chain.
    if (i == kDepth) {
      row["span_attributes"] = boost::json::object{{"type", "llm"}};
      row["metadata"] = boost::json::object{{"model", "gpt-4o-mini"}};
      row["metrics"] = boost::json::object{{"cost", 0.25}};
    }
    rows.push_back(std::move(row));
  }
  // The document is handed over as a boost::json value, with no text parsing step.
  const TrialList trials = read_braintrust_trials(boost::json::value(std::move(rows)));
  ASSERT_EQ(trials.size(), 1u);
  EXPECT_EQ(trials[0].model, "gpt-4o-mini");
  EXPECT_EQ(trials[0].cost_usd, 0.25);
}

// Which parts of a document count as records.
TEST(BraintrustReader, DocumentShapes) {
  struct Case {
    const char* document;
    std::size_t trials;
  };
  // A top-level array counts every element, even the non-objects 5 and "x". In an object,
  // "records" is read when it is an array; otherwise "rows" is read, then "events". Examples:
  // records [{}] beats rows [{}, {}] (1), and rows beat events (2). "data", a bare string and null
  // give no trials.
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
  // Traced rules. A non-object metadata is ignored, so the top-level "m" is used. An empty
  // metadata model and a numeric model_name fall through to the top-level model and provider. An
  // empty prompt_version falls through to prompt_slug 7, which becomes "7", giving "m@7" and "m
  // (7)". A numeric prompt_version 0 with an empty slug gives no version. A numeric model 42
  // becomes "42". Records without a model are "unknown-model" from provider "custom".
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
  // A "passed" member decides over accuracy in both directions. Text "0.9" is read as an accuracy
  // number. Accuracy 0.69999 fails despite score 1, while a lone score 0.7 passes. Other numeric
  // scores are averaged with null skipped: 0.4, 1 and 1 average 0.8 and pass, while 0.6 and 0.79
  // average 0.695 and fail. Text scores "1" do not count, and empty or non-object scores fail.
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
  // A record with no scores at all reads as failed.
  EXPECT_FALSE(read_one("{}").passed);
}

TEST(BraintrustReader, CostDurationAndTokens) {
  struct Case {
    const char* record;
    double cost;
    Opt duration;
  };
  // Costs: metrics.cost beats metrics.estimated_cost, and each beats the top-level cost, even when
  // it is 0. An unreadable "$0.5" falls through to the top-level "0.01". Durations: 1.2, 2.5 and
  // 100 become 1200, 2500 and 100000 ms, while 250 and 100.5 stay as they are. 0.0015 gives 2 and
  // 0.5005 gives 500. When duration is null, latency "3" gives 3000.
  const Case cases[] = {
      {R"({"cost":0.01})", 0.01, std::nullopt},
      {R"({"metrics":{"cost":0},"cost":0.01})", 0, std::nullopt},
      // Costs and durations written as decimal text are read as their numbers.
      {R"({"metrics":{"cost":"0.5"},"cost":"0.01"})", 0.5, std::nullopt},
      {R"({"metrics":{"estimated_cost":0.0021},"cost":0.01})", 0.0021, std::nullopt},
      {R"({"metrics":{"cost":0.003,"estimated_cost":0.0021}})", 0.003, std::nullopt},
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
      // Without a stated duration, the time from the record's start to its end (seconds).
      {R"({"metrics":{"start":1760000010.0,"end":1760000012.5}})", 0, Opt(2500)},
      {R"({"metrics":{"start":1760000010.0,"end":1760000012.5,"duration":1}})", 0, Opt(1000)},
      {R"({"metrics":{"start":1760000012.5,"end":1760000010.0}})", 0, std::nullopt},
      {R"({"metrics":{"duration":"1.2s"}})", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    const EvalTrial trial = read_one(c.record);
    EXPECT_EQ(trial.cost_usd, c.cost) << c.record;
    EXPECT_EQ(trial.duration_ms, c.duration) << c.record;
  }

  // Token counts: text " 12 " reads as 12 and true as 1. Empty text and an array give no count,
  // and cache_write_tokens is never set here.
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
  // The element 7 is not an object, yet it still yields a trial. Ids 0 and "" do not count, so
  // those trials are named "braintrust-N" from their zero-based position.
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
  // An empty dataset record id gives no task id but is still kept in the metadata.
  EXPECT_EQ(trials[2].task_id, std::nullopt);
  EXPECT_EQ(to_json_text(*trials[2].metadata, false), R"({"datasetRecordId":""})");
  EXPECT_EQ(trials[3].trial_id, "braintrust-3");
  // A numeric dataset record id 12 becomes task id "12". The metadata keeps the raw JSON values,
  // with experimentId first.
  EXPECT_EQ(trials[3].task_id, "12");
  EXPECT_EQ(to_json_text(*trials[3].metadata, false),
            R"({"experimentId":{"k":1},"datasetRecordId":12})");
}

}  // namespace
}  // namespace korvex
