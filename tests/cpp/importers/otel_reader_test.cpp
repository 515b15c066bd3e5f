/*
 * Tests turning OpenTelemetry spans into trials. read_otel_trials groups spans by trace into one
 * trial each and takes the trial's name and id from a root span. Each span naming a model becomes
 * a step, and tokens and costs are summed without counting again what spans beneath already state.
 * Calls with no stated cost are priced from a RatesInForce built from the embedded catalogue or
 * from a pricing file. span_attribute is tested on its own over the plain and the OTLP key/value
 * attribute forms, and a temporary-directory fixture covers pricing from a caller's rates and from
 * the KORVEX_PRICING_FILE environment variable.
 */
#include "importers/otel_reader.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "importers/import_dispatch.h"
#include "pricing/catalog.h"
#include "pricing/rate.h"
#include "records/json_text.h"
#include "records/json_writer.h"
#include "records/number_text.h"
#include "system/file_io.h"
#include "trial_printing.h"

namespace korvex {
namespace {

using Opt = std::optional<double>;

// Parses a case's JSON text; every case is written to be valid JSON.
boost::json::value json(std::string_view text) {
  return parse_json_text(text).value();
}

std::string fixture(const std::string& name) {
  return read_file_bytes(std::string(KORVEX_FIXTURES_DIR) + "/otel/" + name).value();
}

// The reader with the embedded catalogue's rates, whatever pricing file or
// synced catalogue the machine holds.
TrialList read_spans(boost::json::value document) {
  RatesInForce rates(load_embedded_catalog().rates);
  return read_otel_trials(std::move(document), rates);
}

// Wraps span text in brackets so several spans form one list, expects them to make exactly one
// trial, and returns a default trial when none came back so later checks fail rather than index an
// empty list.
EvalTrial read_one(const std::string& spans) {
  TrialList trials = read_spans(json("[" + spans + "]"));
  EXPECT_EQ(trials.size(), 1u) << spans;
  return trials.empty() ? EvalTrial{} : trials.front();
}

// The catalogue price of a call, from the rate's own prices: prompt tokens
// less the cached ones at the prompt price, cached ones at the cached price
// (a tenth of the prompt price when the rate has none), completion tokens at
// the completion price, rounded to six decimals.
double catalogue_price(std::string_view model, std::string_view provider, double prompt,
                       double cached, double completion) {
  const CatalogSnapshot catalog = load_embedded_catalog();
  // A null rate means the catalogue has no match, and the helper then prices the call at 0 besides
  // failing the check.
  const ModelRate* rate = select_rate(model, provider, catalog.rates, std::nullopt);
  EXPECT_NE(rate, nullptr) << model;
  if (rate == nullptr) return 0;
  const double cached_price =
      rate->cached_prompt_usd_per_million.value_or(0.1 * rate->prompt_usd_per_million);
  // Cached tokens above the prompt count price only as cached: 100 prompt and 300 cached tokens
  // give 0 uncached tokens and 300 at the cached price.
  const double uncached = prompt > cached ? prompt - cached : 0;
  return round_to_decimals(uncached * rate->prompt_usd_per_million / 1'000'000 +
                               cached * cached_price / 1'000'000 +
                               completion * rate->completion_usd_per_million / 1'000'000,
                           kCostDecimals);
}

TEST(OtelReader, OtlpExportFollowingCurrentConventions) {
  RatesInForce rates(load_embedded_catalog().rates);
  // The fixture goes through automatic detection with the catalogue's rates passed in explicitly.
  auto trials = import_eval_data(fixture("otlp_traces.json"), InputFormat::Auto, nullptr, &rates);
  ASSERT_TRUE(trials.has_value()) << trials.error();
  ASSERT_EQ(trials->size(), 2u);

  const EvalTrial& first = (*trials)[0];
  // Provider from "gen_ai.provider.name", cached tokens from
  // "gen_ai.usage.cache_read.input_tokens", priced from the catalogue.
  const double chat_cost = catalogue_price("gpt-4o", "openai", 1000, 200, 500);
  // Step fields in order: name, model, provider, cost, duration in ms, prompt tokens, completion
  // tokens, verdict. The chat step took 1000 ms with 1000 prompt and 500 completion tokens.
  const TrialStep chat{"chat", "gpt-4o", "openai", chat_cost, 1000, 1000, 500, true};
  // The judge step is marked failed while the trial still passes, so a failed step alone does not
  // fail the trial here.
  const TrialStep judge{"judge", "claude-3-5-haiku", "anthropic", 0.0012, std::nullopt,
                        300,     std::nullopt,       false};
  EvalTrial expected_first;
  expected_first.trial_id = "eee19b7ec3c1b174";
  expected_first.task_id = "5b8efff798038103d269b633813fc60c";
  expected_first.config_id = "rag_pipeline";
  expected_first.config_name = "rag_pipeline";
  expected_first.model = "gpt-4o";
  expected_first.provider = "openai";
  expected_first.passed = true;
  // Written as a sum from 0.0 in step order so the exact comparison sees the same rounding as the
  // reader's total.
  expected_first.cost_usd = 0.0 + chat_cost + 0.0012;
  expected_first.duration_ms = Opt(2500);
  // 1300 is the chat step's 1000 prompt tokens plus the judge step's 300.
  expected_first.prompt_tokens = Opt(1300);
  expected_first.completion_tokens = Opt(500);
  expected_first.steps = std::vector<TrialStep>{chat, judge};
  EXPECT_EQ(first, expected_first);

  const EvalTrial& second = (*trials)[1];
  EvalTrial expected_second;
  expected_second.trial_id = "3333333333333333";
  expected_second.task_id = "0af7651916cd43dd8448eb211c80319c";
  expected_second.config_id = "lonely";
  expected_second.config_name = "lonely";
  // A trace with no model span has no steps, the model "compound", the provider "custom" and zero
  // token counts.
  expected_second.model = "compound";
  expected_second.provider = "custom";
  expected_second.passed = false;
  expected_second.cost_usd = 0;
  expected_second.prompt_tokens = Opt(0);
  expected_second.completion_tokens = Opt(0);
  EXPECT_EQ(second, expected_second);
}

TEST(OtelReader, SpanLists) {
  struct Case {
    const char* document;
    std::vector<std::string> task_ids;
  };
  // A resourceSpans list, even an empty one, is the only source of spans and a top-level "spans"
  // is then ignored; a null resourceSpans falls back to "spans". Entries that are not objects or
  // lists are skipped at every level, and instrumentationLibrarySpans is not read. A bare list is
  // the span list itself. Traces come out in order of first appearance: x before y, b before a.
  const Case cases[] = {
      {R"({"resourceSpans": [], "spans": [{"traceId":"a"}]})", {}},
      {R"({"resourceSpans": null, "spans": [{"traceId":"a"}]})", {"a"}},
      {R"({"resourceSpans": [{"scopeSpans": []}], "spans": [{"traceId":"a"}]})", {}},
      {R"({"resourceSpans": [5, {"scopeSpans": {}}, {"scopeSpans": [7, {"spans": {}},
          {"spans": [{"traceId":"x"}]}]}, {"scopeSpans": [{"spans": [{"traceId":"y"},
          {"traceId":"x"}]}]}]})",
       {"x", "y"}},
      {R"({"resourceSpans": [{"instrumentationLibrarySpans": [{"spans": [{"traceId":"a"}]}]}]})",
       {}},
      {R"([{"traceId":"b"}, {"traceId":"a"}, {"traceId":"b"}])", {"b", "a"}},
      {R"({"spans": {}})", {}},
      {R"("spans")", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> task_ids;
    for (const EvalTrial& trial : read_spans(json(c.document))) {
      // "?" marks a trial without a task id, which no case expects.
      task_ids.push_back(trial.task_id.value_or("?"));
    }
    EXPECT_EQ(task_ids, c.task_ids) << c.document;
  }
}

TEST(OtelReader, TraceKeysAndRoots) {
  // Trace id: traceId unless it is empty, then trace_id; a span with neither gets
  // trace_<position>. The number 7 and the text "7" share one trace. The root is the first span
  // without a parent, where an empty parent id counts as none. With no such span, the first span
  // is the root. The root's spanId is the trial id, or otel-<trace> when it has none, and its name
  // is the configuration.
  const TrialList trials = read_spans(json(R"([
      {"name": "s0"},
      {"traceId": "", "trace_id": "t", "spanId": "p", "parentSpanId": "z", "name": "child"},
      {"trace_id": "t", "span_id": "r", "parentSpanId": "", "name": "root"},
      {"spanId": "s3"},
      {"traceId": 7, "spanId": "n1", "parentSpanId": "q"},
      {"traceId": "7", "spanId": "n2", "parentSpanId": "q"},
      {"traceId": "u", "parentSpanId": 0, "parent_span_id": "v", "name": "has parent"},
      {"traceId": "u", "parentSpanId": [], "spanId": "w", "name": "empty parent text"},
      3
  ])"));
  // Six traces: trace_0, t, trace_3, "7", u and trace_8, the last from the bare 3 at position 8.
  ASSERT_EQ(trials.size(), 6u);
  EXPECT_EQ(trials[0].task_id, "trace_0");
  EXPECT_EQ(trials[0].trial_id, "otel-trace_0");
  EXPECT_EQ(trials[1].task_id, "t");
  EXPECT_EQ(trials[1].trial_id, "r");  // the first span without a parent
  EXPECT_EQ(trials[1].config_id, "root");
  EXPECT_EQ(trials[2].task_id, "trace_3");
  EXPECT_EQ(trials[2].trial_id, "s3");
  EXPECT_EQ(trials[3].task_id, "7");
  EXPECT_EQ(trials[3].trial_id, "n1");  // every span has a parent: the first is the root
  EXPECT_EQ(trials[4].task_id, "u");
  EXPECT_EQ(trials[4].trial_id, "w");
  EXPECT_EQ(trials[4].config_id, "empty parent text");

  // A span that is not an object is a trial of its own with every default.
  EvalTrial expected;
  expected.trial_id = "otel-trace_8";
  expected.task_id = "trace_8";
  expected.config_id = "otel-pipeline";
  expected.config_name = "otel-pipeline";
  expected.model = "compound";
  expected.provider = "custom";
  // A trial without steps passes by default, with zero token counts and the otel-pipeline
  // configuration.
  expected.passed = true;
  expected.prompt_tokens = 0;
  expected.completion_tokens = 0;
  EXPECT_EQ(trials[5], expected);
}

TEST(OtelReader, StatusVerdicts) {
  struct Case {
    const char* status;
    bool trial_passed;
    bool step_passed;
  };
  // A status text equal to "error" in any case fails the trial but not its step, and the bare text
  // "STATUS_CODE_ERROR" fails neither. An object whose code is 2, as integer or 2.0, or the text
  // "STATUS_CODE_ERROR", fails both. Any other code, a message of "ERROR", an empty object or null
  // passes both.
  const Case cases[] = {
      {R"("error")", false, true},
      {R"("Error")", false, true},
      {R"("ERROR")", false, true},
      {R"("STATUS_CODE_ERROR")", true, true},
      {R"("ok")", true, true},
      {R"({"code": 2})", false, false},
      {R"({"code": 2.0})", false, false},
      {R"({"code": "STATUS_CODE_ERROR"})", false, false},
      {R"({"code": "error"})", true, true},
      {R"({"code": "2"})", true, true},
      {R"({"code": 1, "message": "ERROR"})", true, true},
      {R"({})", true, true},
      {R"(null)", true, true},
  };
  for (const Case& c : cases) {
    // The span names a model so it yields a step whose verdict can be checked alongside the
    // trial's.
    const EvalTrial trial =
        read_one(std::string(R"({"traceId":"t","model":"m","status":)") + c.status + "}");
    EXPECT_EQ(trial.passed, c.trial_passed) << c.status;
    ASSERT_TRUE(trial.steps.has_value()) << c.status;
    EXPECT_EQ(trial.steps->front().passed, c.step_passed) << c.status;
  }
}

TEST(SpanAttribute, FormsAndDecoding) {
  struct Case {
    const char* span;
    std::optional<std::string> value;  // compact JSON text
  };
  // A member on the span itself wins over attributes, even when null. Attributes are a map or an
  // OTLP list of key/value pairs. Keys match case-sensitively, and a pair without a value is
  // skipped, so the list case gives 2. Typed values are unwrapped: stringValue only as text, then
  // intValue as a decimal text with an optional plus within the signed 64-bit range, then
  // doubleValue or boolValue. A value object none of whose members decode comes back whole.
  const Case cases[] = {
      {R"({"k": "own", "attributes": {"k": "map"}})", R"("own")"},
      {R"({"k": null, "attributes": {"k": "map"}})", "null"},
      {R"({"attributes": {"k": [1]}})", "[1]"},
      {R"({"attributes": {"other": 1}})", std::nullopt},
      {R"({"attributes": [{"key": "k"}, {"key": "K", "value": 1}, {"key": "k", "value": 2},
          {"key": "k", "value": 3}]})",
       "2"},
      {R"({"attributes": [{"key": "k", "value": {"stringValue": "s", "intValue": 1}}]})", R"("s")"},
      {R"({"attributes": [{"key": "k", "value": {"stringValue": 5, "intValue": "1500"}}]})",
       "1500"},
      {R"({"attributes": [{"key": "k", "value": {"intValue": "+15"}}]})", "15"},
      {R"({"attributes": [{"key": "k", "value": {"intValue": "-9223372036854775808"}}]})",
       "-9223372036854775808"},
      {R"({"attributes": [{"key": "k", "value": {"intValue": "9223372036854775808"}}]})",
       R"({"intValue":"9223372036854775808"})"},
      {R"({"attributes": [{"key": "k", "value": {"intValue": 9223372036854775808}}]})",
       R"({"intValue":9223372036854775808})"},
      {R"({"attributes": [{"key": "k", "value": {"intValue": "1.5", "doubleValue": 2.5}}]})",
       "2.5"},
      {R"({"attributes": [{"key": "k", "value": {"intValue": 5.0, "boolValue": false}}]})",
       "false"},
      {R"({"attributes": [{"key": "k", "value": {"intValue": " 1"}}]})", R"({"intValue":" 1"})"},
      {R"({"attributes": [{"key": "k", "value": {"intValue": "-"}}]})", R"({"intValue":"-"})"},
      {R"({"attributes": [{"key": "k", "value": {"intValue": "+-1"}}]})", R"({"intValue":"+-1"})"},
      {R"({"attributes": [{"key": "k", "value": {"doubleValue": "1500"}}]})",
       R"({"doubleValue":"1500"})"},
      {R"({"attributes": [{"key": "k", "value": {"doubleValue": 3}}]})", "3"},
      {R"({"attributes": [{"key": "k", "value": {"arrayValue": {"values": []}}}]})",
       R"({"arrayValue":{"values":[]}})"},
      {R"({"attributes": [{"key": "k", "value": "plain"}]})", R"("plain")"},
      {R"({"attributes": "k"})", std::nullopt},
      {R"("k")", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<boost::json::value> value = span_attribute(json(c.span), "k");
    ASSERT_EQ(value.has_value(), c.value.has_value()) << c.span;
    if (!value) continue;
    // Compared as written JSON text, so the decoded kind shows: 1500 from intValue is a number,
    // not the text "1500".
    EXPECT_EQ(to_json_text(*value, false), *c.value) << c.span;
  }
  // A doubleValue of 3 stays a double, though it writes as 3.
  const auto as_double =
      span_attribute(json(R"({"attributes": [{"key": "k", "value": {"doubleValue": 3}}]})"), "k");
  EXPECT_TRUE(as_double && as_double->is_double());
}

TEST(OtelReader, StepsFromModelSpans) {
  struct Case {
    const char* span;
    const char* step;
    const char* model;
    const char* provider;
    Opt prompt_tokens;
    Opt completion_tokens;
  };
  // Model: a text gen_ai.request.model, else gen_ai.response.model, else model, with numbers
  // written as text (42, 1.5). Step name: step, else the span's name or gen_ai.operation.name,
  // else "step". Provider: gen_ai.provider, or provider even when empty, over
  // gen_ai.provider.name, and gen_ai.system written as text. Without any of these, the provider
  // comes from the model (gpt-4o-mini gives openai, gemini-x gives google), else "unknown".
  const Case cases[] = {
      {R"({"gen_ai.request.model": null, "gen_ai.response.model": "gpt-4o-mini"})", "step",
       "gpt-4o-mini", "openai", std::nullopt, std::nullopt},
      {R"({"attributes": {"gen_ai.request.model": true, "model": 42}, "name": "n"})", "n", "42",
       "unknown", std::nullopt, std::nullopt},
      {R"({"model": 1.5})", "step", "1.5", "unknown", std::nullopt, std::nullopt},
      {R"({"model": "o3", "gen_ai.system": 5, "step": "plan", "gen_ai.operation.name": "chat"})",
       "plan", "o3", "5", std::nullopt, std::nullopt},
      {R"({"model": "gemini-x", "gen_ai.operation.name": "chat"})", "chat", "gemini-x", "google",
       std::nullopt, std::nullopt},
      {R"({"model": "m", "gen_ai.provider": "acme", "gen_ai.provider.name": "other"})", "step", "m",
       "acme", std::nullopt, std::nullopt},
      {R"({"model": "m", "provider": "", "gen_ai.provider.name": "other"})", "step", "m", "",
       std::nullopt, std::nullopt},
      {R"({"model": "m", "gen_ai.provider.name": "acme"})", "step", "m", "acme", std::nullopt,
       std::nullopt},
      // Counts written as plain decimal texts are read; other texts pass on to the next key.
      {R"({"model": "m", "gen_ai.usage.prompt_tokens": "10", "gen_ai.usage.input_tokens": 11,
          "gen_ai.usage.completion_tokens": 3, "gen_ai.usage.output_tokens": 4})",
       "step", "m", "unknown", Opt(10), Opt(3)},
      {R"({"model": "m", "gen_ai.usage.prompt_tokens": "10 tokens",
          "gen_ai.usage.input_tokens": 11})",
       "step", "m", "unknown", Opt(11), std::nullopt},
      {R"({"model": "m", "attributes": [
          {"key": "gen_ai.usage.input_tokens", "value": {"intValue": "1500"}},
          {"key": "gen_ai.usage.output_tokens", "value": {"stringValue": "1500"}},
          {"key": "gen_ai.usage.completion_tokens", "value": {"doubleValue": "1500"}}]})",
       "step", "m", "unknown", Opt(1500), Opt(1500)},
  };
  for (const Case& c : cases) {
    const EvalTrial trial = read_one(c.span);
    ASSERT_TRUE(trial.steps.has_value()) << c.span;
    const TrialStep& step = trial.steps->front();
    EXPECT_EQ(step.step, c.step) << c.span;
    EXPECT_EQ(step.model, c.model) << c.span;
    EXPECT_EQ(step.provider, c.provider) << c.span;
    EXPECT_EQ(step.prompt_tokens, c.prompt_tokens) << c.span;
    EXPECT_EQ(step.completion_tokens, c.completion_tokens) << c.span;
  }
}

TEST(OtelReader, TrialModelProviderAndConfiguration) {
  struct Case {
    const char* spans;
    const char* config;
    const char* model;
    const char* provider;
    std::size_t steps;
  };
  // The configuration is the root's name (an empty one kept, an array joined with commas). Without
  // a name it is service.name, even as an OTLP intValue, then the trial's model, then
  // otel-pipeline. The trial's model and provider come from the first step with a non-empty model;
  // with no steps they are compound and custom.
  const Case cases[] = {
      // An empty model text still makes a step but names neither trial model nor provider.
      {R"({"traceId":"t","model":""}, {"traceId":"t","model":"claude-3","parentSpanId":"x"})",
       "claude-3", "claude-3", "unknown", 2},
      {R"({"traceId":"t","model":"","provider":""}, {"traceId":"t","model":"m","provider":"p"})",
       "m", "m", "p", 2},
      // Spans without a model add nothing, tokens included.
      {R"({"traceId":"t","gen_ai.usage.input_tokens":5,"gen_ai.usage.cost":1})", "otel-pipeline",
       "compound", "custom", 0},
      {R"({"traceId":"t","name":"root"}, {"traceId":"t","parentSpanId":"r","model":"m"})", "root",
       "m", "unknown", 1},
      {R"({"traceId":"t","name":"","attributes":{"service.name":""}}, {"traceId":"t","model":"m"})",
       "", "m", "unknown", 1},
      {R"({"traceId":"t","attributes":[{"key":"service.name","value":{"intValue":"12"}}]})", "12",
       "compound", "custom", 0},
      {R"({"traceId":"t","attributes":{"service.name":null},"model":"m"})", "m", "m", "unknown", 1},
      {R"({"traceId":"t","name":["a","b"]})", "a,b", "compound", "custom", 0},
  };
  for (const Case& c : cases) {
    const TrialList trials = read_spans(json(std::string("[") + c.spans + "]"));
    ASSERT_EQ(trials.size(), 1u) << c.spans;
    const EvalTrial& trial = trials.front();
    EXPECT_EQ(trial.config_id, c.config) << c.spans;
    EXPECT_EQ(trial.config_name, c.config) << c.spans;
    EXPECT_EQ(trial.model, c.model) << c.spans;
    EXPECT_EQ(trial.provider, c.provider) << c.spans;
    EXPECT_EQ(trial.steps ? trial.steps->size() : 0u, c.steps) << c.spans;
    // A trace without model spans leaves steps unset rather than holding an empty list.
    EXPECT_EQ(trial.steps.has_value(), c.steps > 0) << c.spans;
  }

  const EvalTrial sums = read_one(
      R"({"traceId":"t","model":"a","gen_ai.usage.prompt_tokens":10,"gen_ai.usage.cost":0.5},)"
      R"({"traceId":"t","model":"b","gen_ai.usage.completion_tokens":4,"cost_usd":0.25},)"
      R"({"traceId":"t","gen_ai.usage.prompt_tokens":100})");
  // Only model spans count: the third span's 100 prompt tokens are dropped, leaving 10 and 4, and
  // the costs add up as 0.5 + 0.25 = 0.75.
  EXPECT_EQ(sums.prompt_tokens, Opt(10));
  EXPECT_EQ(sums.completion_tokens, Opt(4));
  EXPECT_EQ(sums.cost_usd, 0.75);
}

TEST(OtelReader, CostsGivenOrPriced) {
  struct Case {
    const char* span;
    double cost;
  };
  const double gpt_4o = catalogue_price("gpt-4o", "openai", 1000, 200, 500);
  const double no_cached_price = catalogue_price("llama-3.3-70b-instruct", "meta", 1000, 200, 500);
  const double cached_above_prompt = catalogue_price("gpt-4o", "openai", 100, 300, 0);
  // A stated gen_ai.usage.cost is kept as given, negative or beyond six decimals, and a plain
  // number text counts. "$0.3" does not, so cost_usd is used. Model and provider match rates
  // without regard to case or surrounding spaces (GPT-4o, " OpenAI "). gen_ai.usage.cached_tokens
  // wins over gen_ai.usage.cache_read.input_tokens, so 200 tokens are cached, not 999. An unknown
  // model, or a known model under another provider, costs 0.
  const Case cases[] = {
      {R"({"model":"gpt-4o","gen_ai.usage.cost":-0.5})", -0.5},
      {R"({"model":"gpt-4o","gen_ai.usage.cost":0.1234567})", 0.1234567},
      {R"({"model":"gpt-4o","cost_usd":0.25})", 0.25},
      {R"({"model":"gpt-4o","gen_ai.usage.cost":"0.3","cost_usd":0.25})", 0.3},
      {R"({"model":"gpt-4o","gen_ai.usage.cost":"$0.3","cost_usd":0.25})", 0.25},
      // A cost of 0 is priced, even with a positive "cost_usd".
      {R"({"model":"gpt-4o","gen_ai.system":"openai","gen_ai.usage.cost":0,"cost_usd":0.25,
          "gen_ai.usage.input_tokens":1000,"gen_ai.usage.cached_tokens":200,
          "gen_ai.usage.cache_read.input_tokens":999,"gen_ai.usage.output_tokens":500})",
       gpt_4o},
      {R"({"model":"GPT-4o","gen_ai.system":" OpenAI ","gen_ai.usage.input_tokens":1000,
          "gen_ai.usage.cache_read.input_tokens":200,"gen_ai.usage.output_tokens":500})",
       gpt_4o},
      {R"({"model":"llama-3.3-70b-instruct","provider":"meta","gen_ai.usage.input_tokens":1000,
          "gen_ai.usage.cached_tokens":200,"gen_ai.usage.output_tokens":500})",
       no_cached_price},
      {R"({"model":"gpt-4o","gen_ai.system":"openai","gen_ai.usage.input_tokens":100,
          "gen_ai.usage.cached_tokens":300})",
       cached_above_prompt},
      // Without a provider attribute, llama gets "unknown" and finds no rate.
      {R"({"model":"llama-3.3-70b-instruct","gen_ai.usage.input_tokens":1000})", 0},
      {R"({"model":"no-such-model","provider":"openai","gen_ai.usage.input_tokens":1000})", 0},
      {R"({"model":"gpt-4o","provider":"anthropic","gen_ai.usage.input_tokens":1000})", 0},
  };
  for (const Case& c : cases) {
    const EvalTrial trial = read_one(c.span);
    ASSERT_TRUE(trial.steps.has_value()) << c.span;
    EXPECT_EQ(trial.steps->front().cost_usd, c.cost) << c.span;
  }
  // Guards the priced cases: with a catalogue price of 0 they would match the unpriced ones.
  EXPECT_GT(gpt_4o, 0);
  // The llama case is there for a rate without a cached price.
  const CatalogSnapshot catalog = load_embedded_catalog();
  const ModelRate* llama =
      select_rate("llama-3.3-70b-instruct", "meta", catalog.rates, std::nullopt);
  ASSERT_NE(llama, nullptr);
  EXPECT_FALSE(llama->cached_prompt_usd_per_million.has_value());
}

TEST(OtelReader, Durations) {
  struct Case {
    const char* times;
    Opt duration;
  };
  // Duration in ms is (end − start) / 1,000,000 over nanosecond times, given as numbers or as
  // plain texts like "1e6" and "+2.5E6". An unreadable startTimeUnixNano falls back to start_time,
  // and end_time serves as the end. An end before the start, padded texts, "inf", booleans or a
  // missing end give no duration. ISO times compare across offsets: 10:00:59.900Z to
  // 12:01:00+02:00 is 100 ms.
  const Case cases[] = {
      {R"("startTimeUnixNano":"1700000000000000000","endTimeUnixNano":"1700000000500000000")",
       Opt(500)},
      {R"("startTimeUnixNano":1000000,"endTimeUnixNano":3500000)", Opt(2.5)},
      {R"("startTimeUnixNano":"1e6","endTimeUnixNano":"+2.5E6")", Opt(1.5)},
      {R"("startTimeUnixNano":5,"end_time":1000005)", Opt(1)},
      {R"("startTimeUnixNano":"x","start_time":0,"endTimeUnixNano":2000000)", Opt(2)},
      {R"("startTimeUnixNano":2000000,"endTimeUnixNano":1000000)", std::nullopt},
      {R"("startTimeUnixNano":" 1","endTimeUnixNano":2000000)", std::nullopt},
      {R"("startTimeUnixNano":"inf","endTimeUnixNano":2000000)", std::nullopt},
      {R"("startTimeUnixNano":true,"endTimeUnixNano":2000000)", std::nullopt},
      {R"("startTimeUnixNano":1)", std::nullopt},
      // ISO date-times, as the Python console exporter writes them, to the millisecond.
      {R"("start_time":"2024-05-01T10:00:00.100000Z","end_time":"2024-05-01T10:00:01.600000Z")",
       Opt(1500)},
      {R"("start_time":"2024-05-01T10:00:59.900Z","end_time":"2024-05-01T12:01:00+02:00")",
       Opt(100)},
      {R"("start_time":"2024-05-01T10:00:02Z","end_time":"2024-05-01T10:00:01Z")", std::nullopt},
      {R"("start_time":"yesterday","end_time":"2024-05-01T10:00:01Z")", std::nullopt},
  };
  for (const Case& c : cases) {
    const EvalTrial trial = read_one(std::string(R"({"model":"m",)") + c.times + "}");
    EXPECT_EQ(trial.duration_ms, c.duration) << c.times;
    // With a single span, the step's duration equals the trial's.
    EXPECT_EQ(trial.steps->front().duration_ms, c.duration) << c.times;
  }
}

TEST(OtelReader, ManySpansInOneTrace) {
  std::string spans = R"({"traceId":"big","spanId":"root","name":"agent"})";
  // The root names no model, so only the 20,000 children become steps; each states 1000 input
  // tokens, totalling 20,000,000.
  for (int i = 0; i < 20000; ++i) {
    spans += R"(,{"traceId":"big","parentSpanId":"root","gen_ai.request.model":"gpt-4o",)"
             R"("gen_ai.system":"openai","gen_ai.usage.input_tokens":1000})";
  }
  const EvalTrial trial = read_one(spans);
  ASSERT_TRUE(trial.steps.has_value());
  EXPECT_EQ(trial.steps->size(), 20000u);
  EXPECT_EQ(trial.prompt_tokens, Opt(20'000'000));
  EXPECT_GT(trial.cost_usd, 0);
}

// An agent span that reports the sum of the model calls beneath it, as OTLP
// JSON writes it: the usage counts once, where it arose.
TEST(OtelReader, AgentSpanReportingItsCallsUsageCountsOnce) {
  RatesInForce rates(load_embedded_catalog().rates);
  std::vector<std::string> warnings;
  auto trials = import_eval_data(fixture("agent_otlp.json"), InputFormat::Auto, &warnings, &rates);
  ASSERT_TRUE(trials.has_value()) << trials.error();
  ASSERT_EQ(trials->size(), 1u);
  const EvalTrial& trial = trials->front();
  // Each chat call is priced from its own tokens; the agent step above them shows cost 0 and no
  // counts, so 1200 + 1800 = 3000 prompt and 300 + 400 = 700 completion tokens are counted once.
  const double first = catalogue_price("gpt-4o-mini", "openai", 1200, 0, 300);
  const double second = catalogue_price("gpt-4o-mini", "openai", 1800, 0, 400);
  EXPECT_EQ(trial.config_id, "invoke_agent travel_planner");
  EXPECT_EQ(trial.model, "gpt-4o-mini");
  EXPECT_EQ(trial.cost_usd, 0.0 + 0.0 + first + second);
  EXPECT_EQ(trial.prompt_tokens, Opt(3000));
  EXPECT_EQ(trial.completion_tokens, Opt(700));
  // The trial's duration, 4200 ms, is the agent span's.
  EXPECT_EQ(trial.duration_ms, Opt(4200));
  const TrialStep agent{"invoke_agent", "gpt-4o-mini", "openai",     0,
                        4200,           std::nullopt,  std::nullopt, true};
  const TrialStep chat_one{"chat", "gpt-4o-mini", "openai", first, 1500, 1200, 300, true};
  const TrialStep chat_two{"chat", "gpt-4o-mini", "openai", second, 1600, 1800, 400, true};
  EXPECT_EQ(trial.steps, (std::vector<TrialStep>{agent, chat_one, chat_two}));
  // No warning: the only model has a catalogue rate.
  EXPECT_EQ(warnings, std::vector<std::string>{});
}

TEST(OtelReader, UsageOfSpansBeneathIsNotAddedAgain) {
  struct Case {
    const char* spans;
    double prompt_tokens;
    double cost;
  };
  // The trial keeps 0.0 + ... sums for exact comparison. In the loop case a and b each sit beneath
  // the other, so both lose their 5 tokens while s keeps its 7 and 0.7. In the third case the tool
  // span names no model, so its 9 tokens neither count nor displace a's 30.
  const Case cases[] = {
      // A parent whose child states tokens adds neither its tokens nor its cost.
      {R"({"traceId":"t","spanId":"a","model":"m","gen_ai.usage.input_tokens":30,
           "gen_ai.usage.cost":0.3},
          {"traceId":"t","spanId":"b","parentSpanId":"a","model":"m","gen_ai.usage.input_tokens":30,
           "gen_ai.usage.cost":0.3})",
       30, 0.0 + 0.3},
      // Two levels down, through a span that names no model.
      {R"({"traceId":"t","spanId":"a","model":"m","gen_ai.usage.input_tokens":50},
          {"traceId":"t","spanId":"w","parentSpanId":"a","name":"workflow"},
          {"traceId":"t","spanId":"c","parentSpanId":"w","model":"m","gen_ai.usage.input_tokens":20,
           "gen_ai.usage.cost":0.2},
          {"traceId":"t","spanId":"d","parentSpanId":"w","model":"m","gen_ai.usage.input_tokens":30,
           "gen_ai.usage.cost":0.3})",
       50, 0.0 + 0.2 + 0.3},
      // Children that state no tokens leave the parent's usage in place.
      {R"({"traceId":"t","spanId":"a","model":"m","gen_ai.usage.input_tokens":30,
           "gen_ai.usage.cost":0.3},
          {"traceId":"t","spanId":"b","parentSpanId":"a","model":"m","gen_ai.usage.cost":0.1},
          {"traceId":"t","spanId":"c","parentSpanId":"a","name":"tool",
           "gen_ai.usage.input_tokens":9})",
       30, 0.0 + 0.3 + 0.1},
      // A child listed before its parent counts the same.
      {R"({"traceId":"t","spanId":"b","parentSpanId":"a","model":"m","gen_ai.usage.input_tokens":30,
           "gen_ai.usage.cost":0.3},
          {"traceId":"t","spanId":"a","model":"m","gen_ai.usage.input_tokens":30,
           "gen_ai.usage.cost":0.3})",
       30, 0.0 + 0.3},
      // Parent ids in a loop end the walk; a span that is its own parent keeps its usage.
      {R"({"traceId":"t","spanId":"r","model":"m"},
          {"traceId":"t","spanId":"a","parentSpanId":"b","model":"m","gen_ai.usage.input_tokens":5},
          {"traceId":"t","spanId":"b","parentSpanId":"a","model":"m","gen_ai.usage.input_tokens":5},
          {"traceId":"t","spanId":"s","parentSpanId":"s","model":"m","gen_ai.usage.input_tokens":7,
           "gen_ai.usage.cost":0.7})",
       7, 0.0 + 0.7},
  };
  for (const Case& c : cases) {
    const EvalTrial trial = read_one(c.spans);
    EXPECT_EQ(trial.prompt_tokens, Opt(c.prompt_tokens)) << c.spans;
    EXPECT_EQ(trial.cost_usd, c.cost) << c.spans;
  }
}

// Times written as [seconds, nanoseconds], as the JavaScript SDK keeps them.
TEST(OtelReader, SecondsAndNanosecondsTimes) {
  RatesInForce rates(load_embedded_catalog().rates);
  auto trials = import_eval_data(fixture("js_sdk_spans.json"), InputFormat::Auto, nullptr, &rates);
  ASSERT_TRUE(trials.has_value()) << trials.error();
  ASSERT_EQ(trials->size(), 1u);
  const EvalTrial& trial = trials->front();
  EXPECT_EQ(trial.config_id, "answer_question");
  EXPECT_EQ(trial.duration_ms, Opt(2100));
  ASSERT_TRUE(trial.steps.has_value());
  EXPECT_EQ(trial.steps->front().duration_ms, Opt(1500));
  // The call has 800 prompt tokens, none cached, and 120 completion tokens.
  EXPECT_EQ(trial.cost_usd, catalogue_price("gpt-4o", "openai", 800, 0, 120));

  struct Case {
    const char* times;
    Opt duration;
  };
  // A [seconds, nanoseconds] pair must hold exactly two numbers: [1730000000, 999999999] to
  // [1730000001, 1] is 2 ns, which is 2e-6 ms. A pair mixes with a nanosecond end: 1 ms to 3 ms is
  // 2 ms. An unreadable startTimeUnixNano falls back to the startTime pair.
  const Case cases[] = {
      {R"("startTime":[1730000000,999999999],"endTime":[1730000001,1])", Opt(2e-6)},
      {R"("startTime":[0,1000000],"endTimeUnixNano":3000000)", Opt(2)},
      {R"("startTimeUnixNano":"x","startTime":[5,0],"endTime":[6,0])", Opt(1000)},
      {R"("startTime":[2,0],"endTime":[1,0])", std::nullopt},
      {R"("startTime":[1],"endTime":[2,0])", std::nullopt},
      {R"("startTime":["1","0"],"endTime":[2,0])", std::nullopt},
      {R"("startTime":[1,0,0],"endTime":[2,0])", std::nullopt},
      // A plain number in "startTime" has no stated unit.
      {R"("startTime":1000,"endTime":2000)", std::nullopt},
  };
  for (const Case& c : cases) {
    const EvalTrial one = read_one(std::string(R"({"model":"m",)") + c.times + "}");
    EXPECT_EQ(one.duration_ms, c.duration) << c.times;
  }
}

// A temporary directory holding a pricing file.
class PricingFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "otel_pricing_XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in place, so pattern then holds the created directory's
    // path.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
  }
  void TearDown() override {
    // The file goes first because rmdir removes only an empty directory.
    std::remove(pricing_file().c_str());
    ::rmdir(directory_.c_str());
  }
  std::string pricing_file() const { return directory_ + "/korvex.pricing.json"; }

  std::string directory_;
};

// The rates saved with pricing:set price the spans, as they re-price trials.
TEST_F(PricingFileTest, SpansArePricedWithTheRatesInForce) {
  ASSERT_EQ(
      write_in_place(
          pricing_file(),
          R"([{"provider":"openai","model":"gpt-4o-mini","promptUsdPerMillion":1.5,)"
          R"("completionUsdPerMillion":6.0,"contextWindowTokens":128000,"lastUpdated":"2026-11-01"}])"),
      0);
  const std::string spans =
      R"([{"traceId":"t1","spanId":"s1","name":"qa","gen_ai.system":"openai",)"
      R"("gen_ai.request.model":"gpt-4o-mini","gen_ai.usage.input_tokens":1000,)"
      R"("gen_ai.usage.output_tokens":200}])";
  const double custom = 0.0027;  // 1000 × 1.5 + 200 × 6.0 per million
  // The catalogue must price the call differently, so a match proves the file's rate was used.
  ASSERT_NE(catalogue_price("gpt-4o-mini", "openai", 1000, 0, 200), custom);

  // The run's rates, as the commands build them from --pricing-file.
  RatesInForce rates(pricing_file());
  std::vector<std::string> warnings;
  auto trials = import_eval_data(spans, InputFormat::Auto, &warnings, &rates);
  ASSERT_TRUE(trials.has_value()) << trials.error();
  EXPECT_EQ(trials->front().cost_usd, custom);
  EXPECT_EQ(warnings, std::vector<std::string>{});

  // Without the caller's rates, the pricing file KORVEX_PRICING_FILE names, as the Python
  // functions read it.
  const char* previous = ::getenv("KORVEX_PRICING_FILE");
  // The variable is saved so it can be put back as it was, unset or not.
  const std::optional<std::string> saved =
      previous ? std::optional<std::string>(previous) : std::nullopt;
  ::setenv("KORVEX_PRICING_FILE", pricing_file().c_str(), 1);
  // No rates are passed, so the importer reads the pricing file the variable names. The warnings
  // vector carries over, so the single warning checked below shows that this import adds none and
  // the missing file adds one.
  auto from_environment = import_eval_data(spans, InputFormat::Auto, &warnings);
  // A pricing file that cannot be read leaves the catalogue, and says so once.
  ::setenv("KORVEX_PRICING_FILE", (directory_ + "/missing.json").c_str(), 1);
  auto missing = import_eval_data(spans, InputFormat::Auto, &warnings);
  // Restored before any ASSERT, since an early return from a failed ASSERT would leave the
  // variable changed for later tests.
  if (saved) {
    ::setenv("KORVEX_PRICING_FILE", saved->c_str(), 1);
  } else {
    ::unsetenv("KORVEX_PRICING_FILE");
  }
  ASSERT_TRUE(from_environment.has_value()) << from_environment.error();
  EXPECT_EQ(from_environment->front().cost_usd, custom);
  ASSERT_TRUE(missing.has_value()) << missing.error();
  // With the file unreadable, the catalogue prices the call, and that price was shown to differ
  // from the custom one.
  EXPECT_NE(missing->front().cost_usd, custom);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings.front().starts_with("Ignoring custom pricing file ")) << warnings.front();
}

// Spans of a model without a rate are named, as re-pricing names such models.
TEST(OtelReader, ModelsWithoutARateAreNamed) {
  const std::string spans =
      R"([{"traceId":"t1","name":"a","gen_ai.request.model":"llama-local",)"
      R"("gen_ai.system":"ollama",)"
      R"("gen_ai.usage.input_tokens":500,"gen_ai.usage.output_tokens":100},)"
      R"({"traceId":"t2","name":"a","gen_ai.request.model":"llama-local","gen_ai.system":"ollama",)"
      R"("gen_ai.usage.input_tokens":400},)"
      R"({"traceId":"t2","name":"b","gen_ai.request.model":"acme-7b","provider":"acme",)"
      R"("gen_ai.usage.output_tokens":9},)"
      // No tokens, or a cost of its own: nothing to price.
      R"({"traceId":"t3","name":"c","gen_ai.request.model":"mystery"},)"
      R"({"traceId":"t3","name":"d","gen_ai.request.model":"acme-9b","gen_ai.usage.cost":0.01,)"
      R"("gen_ai.usage.input_tokens":5},)"
      R"({"traceId":"t4","name":"e","gen_ai.request.model":"gpt-4o","gen_ai.system":"openai",)"
      R"("gen_ai.usage.input_tokens":5}])";
  RatesInForce rates(load_embedded_catalog().rates);
  std::vector<std::string> warnings;
  auto trials = import_eval_data(spans, InputFormat::Opentelemetry, &warnings, &rates);
  ASSERT_TRUE(trials.has_value()) << trials.error();
  // llama-local under ollama has no rate, so trace t1 costs 0.
  EXPECT_EQ((*trials)[0].cost_usd, 0);
  // Two unrated models, named in order of first appearance, over three spans: llama-local twice
  // and acme-7b once. mystery has no tokens and acme-9b states its cost, so neither is named;
  // gpt-4o is priced.
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "No rate for 2 models (3 spans with token usage but no cost counted as "
                          "$0): llama-local, acme-7b; save a rate with `korvex pricing:set`"}));

  // Every span priced: no warning.
  warnings.clear();
  // A single span whose model has a catalogue rate.
  auto priced = import_eval_data(
      R"([{"traceId":"t","gen_ai.request.model":"gpt-4o","gen_ai.system":"openai",)"
      R"("gen_ai.usage.input_tokens":5}])",
      InputFormat::Opentelemetry, &warnings, &rates);
  ASSERT_TRUE(priced.has_value());
  EXPECT_EQ(warnings, std::vector<std::string>{});
}

}  // namespace
}  // namespace korvex
