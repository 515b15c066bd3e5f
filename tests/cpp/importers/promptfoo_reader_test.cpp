/*
 * Exercises the promptfoo importer by feeding it small JSON documents, fixture files and CSV text,
 * then checking the EvalTrial records that come back. Most tests build a table of cases and run
 * each one through read_promptfoo_trials directly, or through import_eval_data, which picks the
 * format itself. They compare configuration ids, models, providers, verdicts, costs, token counts,
 * ids, metadata, errors and warnings. The helper json parses literal text, read_one turns one
 * result into one trial, and fixture loads a file by name. tally folds whole imports into
 * per-configuration counts so that large exports can be compared compactly.
 */
#include <algorithm>
#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "importers/import_dispatch.h"
#include "importers/promptfoo_reader.h"
#include "records/json_text.h"
#include "system/file_io.h"
#include "trial_printing.h"

namespace korvex {
namespace {

using Opt = std::optional<double>;

// Calls value() on the parse result with no fallback, so malformed JSON in a case stops at this
// call instead of being read as an empty document.
boost::json::value json(std::string_view text) {
  return parse_json_text(text).value();
}

// The trial made from one result at position 0.
EvalTrial read_one(const std::string& result) {
  // Wraps the single result in a JSON array because the reader takes a whole document, and a bare
  // list is one of the shapes it accepts.
  TrialList trials = read_promptfoo_trials(json("[" + result + "]"));
  // EXPECT rather than ASSERT lets the caller still compare fields. The empty-list branch returns
  // a default trial so that front() is never called on an empty list.
  EXPECT_EQ(trials.size(), 1u) << result;
  return trials.empty() ? EvalTrial{} : trials.front();
}

std::string fixture(const std::string& name) {
  // Joins the fixture directory macro, the promptfoo subdirectory and the file name. value() gives
  // no fallback when the read fails.
  return read_file_bytes(std::string(KORVEX_FIXTURES_DIR) + "/promptfoo/" + name).value();
}

TEST(SplitProviderId, Parts) {
  struct Case {
    const char* id;
    const char* provider;
    const char* model;
  };
  // With two parts, the text before the first colon is the provider and the rest is the model.
  // With three parts, the middle part is the model unless it is an API kind such as chat,
  // completion, messages or text-generation. "ollama:llama3:8b" therefore gives "llama3", while
  // "bedrock:completion:anthropic.claude-v2:1" keeps the trailing ":1". An id with no colon gets
  // provider "promptfoo", and an empty part before a colon stays empty.
  const Case cases[] = {
      {"openai:gpt-4o", "openai", "gpt-4o"},
      {"name:sub:model", "name", "sub"},
      // After an API kind comes the model, whole.
      {"openai:chat:gpt-4o-mini", "openai", "gpt-4o-mini"},
      {"ollama:completion:llama3", "ollama", "llama3"},
      {"anthropic:messages:claude-3-5-haiku-20241022", "anthropic", "claude-3-5-haiku-20241022"},
      {"bedrock:completion:anthropic.claude-v2:1", "bedrock", "anthropic.claude-v2:1"},
      {"huggingface:text-generation:gpt2", "huggingface", "gpt2"},
      {"ollama:llama3:8b", "ollama", "llama3"},
      {"openai:chat", "openai", "chat"},
      {"openai:chat:", "openai", ""},
      {"gpt-4o", "promptfoo", "gpt-4o"},
      {":gpt-4o", "", "gpt-4o"},
      {"openai:", "openai", ""},
      {"", "promptfoo", ""},
      {"::", "", ""},
  };
  for (const Case& c : cases) {
    // split_provider_id returns a pair-like value, so a structured binding names both parts.
    const auto [provider, model] = split_provider_id(c.id);
    EXPECT_EQ(provider, c.provider) << c.id;
    EXPECT_EQ(model, c.model) << c.id;
  }
}

TEST(PromptfooResults, ConfigurationModelAndProvider) {
  struct Case {
    const char* result;
    const char* config_id;
    const char* config_name;
    const char* model;
    const char* provider;
    std::optional<std::string> prompt_version;
  };
  // config_id joins the provider id and the prompt name with "@", and config_name uses " (name)".
  // An empty label falls back to the prompt id, and a non-string label gives no prompt version.
  // Unlike split_provider_id, the reader gives ":gpt-4o" the provider "unknown" and keeps
  // "openai:" whole as its model. A provider object's non-empty label replaces its id in the name,
  // and a numeric id 12 becomes the text "12". A missing, empty-object or numeric provider value
  // falls back to "promptfoo-provider".
  const Case cases[] = {
      {R"({"provider":"openai:gpt-4o","prompt":{"label":"p","id":"i"}})", "openai:gpt-4o@p",
       "openai:gpt-4o (p)", "gpt-4o", "openai", "p"},
      {R"({"provider":"openai:gpt-4o","prompt":{"label":"","id":"i"}})", "openai:gpt-4o@i",
       "openai:gpt-4o (i)", "gpt-4o", "openai", "i"},
      {R"({"provider":"openai:gpt-4o","prompt":{"label":0}})", "openai:gpt-4o", "openai:gpt-4o",
       "gpt-4o", "openai", std::nullopt},
      {R"({"provider":"x","prompt":"p"})", "x", "x", "x", "promptfoo", std::nullopt},
      {R"({})", "promptfoo-provider", "promptfoo-provider", "promptfoo-provider", "promptfoo",
       std::nullopt},
      {R"({"provider":""})", "", "", "", "promptfoo", std::nullopt},
      {R"({"provider":":gpt-4o"})", ":gpt-4o", ":gpt-4o", "gpt-4o", "unknown", std::nullopt},
      {R"({"provider":"openai:"})", "openai:", "openai:", "openai:", "openai", std::nullopt},
      {R"({"provider":"a:b:c"})", "a:b:c", "a:b:c", "b", "a", std::nullopt},
      // A three-part id names the configuration whole; its model follows the API kind.
      {R"({"provider":"openai:chat:gpt-4o-mini"})", "openai:chat:gpt-4o-mini",
       "openai:chat:gpt-4o-mini", "gpt-4o-mini", "openai", std::nullopt},
      {R"({"provider":{"id":"openai:chat:"}})",
       "openai:chat:", "openai:chat:", "openai:chat:", "openai", std::nullopt},
      {R"({"provider":{"id":0,"label":"lab:m"}})", "lab:m", "lab:m", "m", "lab", std::nullopt},
      // A label beside the id names the configuration; the model still comes from the id.
      {R"({"provider":{"id":"openai:o1","label":"nice"}})", "nice", "nice", "o1", "openai",
       std::nullopt},
      {R"({"provider":{"id":"openai:gpt-4o-mini","label":"mini-temp0"},"prompt":{"label":"p"}})",
       "mini-temp0@p", "mini-temp0 (p)", "gpt-4o-mini", "openai", "p"},
      {R"({"provider":{"id":"openai:o1","label":""}})", "openai:o1", "openai:o1", "o1", "openai",
       std::nullopt},
      // A prompt known only by its template or raw text is named after it.
      {R"({"provider":"openai:gpt-4o","prompt":{"raw":"Q: hi","display":"Q:  {{q}}\n"}})",
       "openai:gpt-4o@Q: {{q}}", "openai:gpt-4o (Q: {{q}})", "gpt-4o", "openai", "Q: {{q}}"},
      {R"({"provider":"openai:gpt-4o","prompt":{"raw":"Q: hi"}})", "openai:gpt-4o@Q: hi",
       "openai:gpt-4o (Q: hi)", "gpt-4o", "openai", "Q: hi"},
      {R"({"provider":{"id":"","label":null}})", "promptfoo-provider", "promptfoo-provider",
       "promptfoo-provider", "promptfoo", std::nullopt},
      {R"({"provider":7})", "promptfoo-provider", "promptfoo-provider", "promptfoo-provider",
       "promptfoo", std::nullopt},
      {R"({"provider":{"id":12}})", "12", "12", "12", "promptfoo", std::nullopt},
  };
  // Every field of the configuration is checked for each case, including prompt_version, which is
  // empty when no prompt name is found.
  for (const Case& c : cases) {
    const EvalTrial trial = read_one(c.result);
    EXPECT_EQ(trial.config_id, c.config_id) << c.result;
    EXPECT_EQ(trial.config_name, c.config_name) << c.result;
    EXPECT_EQ(trial.model, c.model) << c.result;
    EXPECT_EQ(trial.provider, c.provider) << c.result;
    EXPECT_EQ(trial.prompt_version, c.prompt_version) << c.result;
  }
}

TEST(PromptfooResults, OneReaderGivesEachResultItsOwnConfiguration) {
  // A reader makes each configuration once and copies it: many results, more
  // configurations than it remembers, in runs and interleaved, each read as
  // it reads alone. Texts that equal an id's parts or differ only in the
  // prompt must not be confused.
  std::vector<std::string> results = {
      R"({"provider":"openai:gpt-4o","prompt":{"label":"p"}})",
      R"({"provider":"openai:gpt-4o","prompt":{"label":"q"}})",
      R"({"provider":"openai:gpt-4o"})",
      R"({"provider":"openai:gpt-4o","prompt":{"label":""}})",
      R"({"provider":{"id":"openai:gpt-4o"},"prompt":{"id":"p"}})",
      R"({"provider":"openai:gpt-4o@p"})",
      R"({"provider":"a:b:c","prompt":{"label":"x"}})",
      R"({})",
  };
  // Adds 70 distinct provider ids p0:m to p69:m, each labelled v0, v1 or v2 in turn. Many results
  // therefore share a prompt label and differ only in their provider.
  for (int i = 0; i < 70; ++i) {
    results.push_back("{\"provider\":\"p" + std::to_string(i) + ":m\",\"prompt\":{\"label\":\"v" +
                      std::to_string(i % 3) + "\"}}");
  }
  std::string list;
  std::vector<const std::string*> order;
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < results.size(); ++i) {
      // Each in turn, then each twice running, then a stride through them.
      const std::size_t at = round == 2 ? (i * 7) % results.size() : i;
      // Round 1 writes each result twice in a row, so the reader sees immediate repeats of one
      // configuration.
      for (int repeat = 0; repeat < (round == 1 ? 2 : 1); ++repeat) {
        // Adds a comma only between elements, so the joined text forms a valid array body.
        list += (list.empty() ? "" : ",") + results[at];
        // These pointers stay valid because results is not changed after this loop.
        order.push_back(&results[at]);
      }
    }
  }
  const TrialList trials = read_promptfoo_trials(json("[" + list + "]"));
  // The three rounds give 78 + 156 + 78 = 312 elements. ASSERT stops the indexed loop from reading
  // past the end if the counts differ.
  ASSERT_EQ(trials.size(), order.size());
  for (std::size_t i = 0; i < trials.size(); ++i) {
    // Each expected value comes from a separate one-element read of the same text, so any state
    // carried between results in the long read would show up as a mismatch.
    const EvalTrial alone = read_one(*order[i]);
    EXPECT_EQ(trials[i].config_id, alone.config_id) << *order[i];
    EXPECT_EQ(trials[i].config_name, alone.config_name) << *order[i];
    EXPECT_EQ(trials[i].model, alone.model) << *order[i];
    EXPECT_EQ(trials[i].provider, alone.provider) << *order[i];
    EXPECT_EQ(trials[i].prompt_version, alone.prompt_version) << *order[i];
  }
}

TEST(PromptfooResults, Verdict) {
  struct Case {
    const char* result;
    bool passed;
  };
  // "success" decides whenever it is present, even over a failing gradingResult. The text "true"
  // and the number 1 count as true. Without "success", gradingResult.pass decides, and the text
  // "false" fails. A bare gradingResult of true passes. A score alone does not pass, whether it is
  // a number beside "success":false or a text "0.9".
  const Case cases[] = {
      {R"({"success":false,"score":0.9})", false},
      {R"({"success":true,"gradingResult":{"pass":false}})", true},
      {R"({"success":"true","score":0.7})", true},
      {R"({"success":1,"gradingResult":{"pass":true},"score":0})", true},
      {R"({"gradingResult":{"pass":"false"},"score":0.69})", false},
      {R"({"gradingResult":true,"score":0.7})", true},
      {R"({"score":"0.9"})", false},
      {R"({"score":null})", false},
      {R"({})", false},
  };
  for (const Case& c : cases) EXPECT_EQ(read_one(c.result).passed, c.passed) << c.result;
}

TEST(PromptfooResults, CostDurationAndTokens) {
  struct Case {
    const char* result;
    double cost;
    Opt duration, prompt, completion, cached, reasoning;
  };
  // The empty optional marks fields the reader leaves absent.
  const Opt no;
  // A top-level cost or latencyMs wins over metrics, and a latency given as the text "9" still
  // reads as 9. When the top-level cost is unreadable, metrics.cost is used. response.cost beats
  // metrics.cost but loses to a top-level cost. An empty top-level tokenUsage object hides
  // metrics' counts, but the non-object 0 does not, so metrics' prompt count of 5 is used. Within
  // one usage object, a prompt of 0 gives way to promptTokens 12, while "n/a" yields nothing.
  // reasoning 4 beats reasoningTokens 9, and the boolean true reads as 1.
  const Case cases[] = {
      // A plain decimal text is its number; other texts are no cost.
      {R"({"cost":"0.5"})", 0.5, no, no, no, no, no},
      {R"({"cost":"$0.5"})", 0, no, no, no, no, no},
      {R"({"cost":"$0.5","metrics":{"cost":0.02}})", 0.02, no, no, no, no, no},
      {R"({"metrics":{"cost":0.02,"latencyMs":40}})", 0.02, 40.0, no, no, no, no},
      {R"({"cost":0.1,"latencyMs":"9","metrics":{"cost":0.02,"latencyMs":40}})", 0.1, 9.0, no, no,
       no, no},
      // promptfoo keeps the provider's cost under "response" too.
      {R"({"response":{"cost":0.003},"metrics":{"cost":0.02}})", 0.003, no, no, no, no, no},
      {R"({"cost":0.1,"response":{"cost":0.003}})", 0.1, no, no, no, no, no},
      {R"({"tokenUsage":{},"metrics":{"tokenUsage":{"prompt":5}}})", 0, no, no, no, no, no},
      {R"({"tokenUsage":0,"metrics":{"tokenUsage":{"prompt":5}}})", 0, no, 5.0, no, no, no},
      {R"({"tokenUsage":{"prompt":0,"promptTokens":12,"completion":"7","cachedTokens":3,"reasoningTokens":true}})",
       0, no, 12.0, 7.0, 3.0, 1.0},
      {R"({"tokenUsage":{"prompt":"n/a","promptTokens":12,"completion":{}}})", 0, no, no, no, no,
       no},
      {R"({"tokenUsage":{"reasoning":4,"reasoningTokens":9}})", 0, no, no, no, no, 4.0},
      {R"({"tokenUsage":"lots"})", 0, no, no, no, no, no},
      // The output file keeps the counts under response.tokenUsage.
      {R"({"response":{"tokenUsage":{"total":9,"prompt":6,"completion":3,"cached":1,"completionDetails":{"reasoning":2}}}})",
       0, no, 6.0, 3.0, 1.0, 2.0},
      {R"({"response":{"tokenUsage":{"prompt":6,"reasoningTokens":5,"completionDetails":{"reasoning":2}}}})",
       0, no, 6.0, no, no, 5.0},
      // A usage object of the result itself hides the response's.
      {R"({"tokenUsage":{"prompt":1},"response":{"tokenUsage":{"prompt":6}}})", 0, no, 1.0, no, no,
       no},
      {R"({"metrics":{"tokenUsage":{"completion":2}},"response":{"tokenUsage":{"prompt":6}}})", 0,
       no, no, 2.0, no, no},
      // completionDetails counts only for the response's usage.
      {R"({"tokenUsage":{"prompt":1,"completionDetails":{"reasoning":2}}})", 0, no, 1.0, no, no,
       no},
      {R"({"response":{"tokenUsage":7}})", 0, no, no, no, no, no},
  };
  // Costs are compared exactly because each expected value is the same literal the reader parses.
  for (const Case& c : cases) {
    const EvalTrial trial = read_one(c.result);
    EXPECT_EQ(trial.cost_usd, c.cost) << c.result;
    EXPECT_EQ(trial.duration_ms, c.duration) << c.result;
    EXPECT_EQ(trial.prompt_tokens, c.prompt) << c.result;
    EXPECT_EQ(trial.completion_tokens, c.completion) << c.result;
    EXPECT_EQ(trial.cached_tokens, c.cached) << c.result;
    EXPECT_EQ(trial.reasoning_tokens, c.reasoning) << c.result;
    // No case here supplies a cache-write count, so it must always stay absent.
    EXPECT_FALSE(trial.cache_write_tokens.has_value()) << c.result;
  }
}

TEST(PromptfooResults, IdsAndMetadata) {
  struct Case {
    const char* result;
    const char* trial_id;
    std::optional<std::string> task_id;
    const char* metadata;
  };
  // An id of 0 is replaced by the synthetic "promptfoo-4" taken from the list position, while 7
  // becomes "7". testIdx 2.5 gives "test-2.5". A text testIdx "3" is not used, so the description
  // names the task instead, and an empty description leaves no task id. Metadata keeps only the
  // score and testCase keys, whatever their types, and is "{}" when both are missing.
  const Case cases[] = {
      {R"({"id":0,"testIdx":0})", "promptfoo-4", "test-0", "{}"},
      {R"({"id":7,"testIdx":2.5})", "7", "test-2.5", "{}"},
      {R"({"id":"abc","testIdx":"3","testCase":{"description":"desc"}})", "abc", "desc",
       R"({"testCase":{"description":"desc"}})"},
      {R"({"testCase":{"description":""},"score":null})", "promptfoo-4", std::nullopt,
       R"({"score":null,"testCase":{"description":""}})"},
      {R"({"testCase":{"vars":{"q":1},"description":5},"score":0.5})", "promptfoo-4", "5",
       R"({"score":0.5,"testCase":{"vars":{"q":1},"description":5}})"},
      {R"({"testCase":"x","score":[1]})", "promptfoo-4", std::nullopt,
       R"({"score":[1],"testCase":"x"})"},
  };
  for (const Case& c : cases) {
    // The synthetic id counts every element of the list, non-objects included.
    TrialList trials =
        read_promptfoo_trials(json(std::string("[1,null,{},\"x\",") + c.result + "]"));
    // Five trials means every element yields a trial, objects or not.
    ASSERT_EQ(trials.size(), 5u);
    const EvalTrial& trial = trials[4];
    EXPECT_EQ(trial.trial_id, c.trial_id) << c.result;
    EXPECT_EQ(trial.task_id, c.task_id) << c.result;
    ASSERT_TRUE(trial.metadata.has_value());
    EXPECT_EQ(*trial.metadata, json(c.metadata)) << c.result;
    // The promptfoo reader fills neither source_json nor steps, and none of these cases is an
    // error.
    EXPECT_FALSE(trial.source_json.has_value());
    EXPECT_FALSE(trial.steps.has_value());
    EXPECT_FALSE(trial.error_category.has_value());
  }
  // Index 1 is null and still becomes a trial, with the positional id and the default
  // configuration.
  TrialList others = read_promptfoo_trials(json("[1,null,{}]"));
  EXPECT_EQ(others[1].trial_id, "promptfoo-1");
  EXPECT_EQ(others[1].config_id, "promptfoo-provider");
  EXPECT_EQ(*others[1].metadata, json("{}"));
}

TEST(PromptfooDocuments, ShapesTheReaderAccepts) {
  struct Case {
    const char* document;
    std::size_t trials;
  };
  // A results array wins even when it is empty, so the table after it is ignored. A results value
  // that is not an array lets the table body's outputs count instead. The output-file shape nests
  // the array under results.results. A non-array body, a nested non-array, a string or an empty
  // object each give no trials.
  const Case cases[] = {
      {R"([{},{}])", 2},
      {R"({"results":[{}]})", 1},
      {R"({"results":[],"table":{"body":[{"outputs":[{}]}]}})", 0},
      {R"({"results":{},"table":{"body":[{"outputs":[{}, {}]}]}})", 2},
      {R"({"table":{"body":{}}})", 0},
      {R"({"results":{"results":[{},{},{}]}})", 3},
      {R"({"results":{"results":{}}})", 0},
      {R"("text")", 0},
      {R"({})", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_promptfoo_trials(json(c.document)).size(), c.trials) << c.document;
  }
}

TEST(PromptfooTable, CellsRowsAndIds) {
  // Auto makes import_eval_data detect the table export from the content.
  auto trials = import_eval_data(fixture("table_export.json"), InputFormat::Auto);
  ASSERT_TRUE(trials.has_value()) << trials.error();
  ASSERT_EQ(trials->size(), 4u);

  const EvalTrial& first = (*trials)[0];
  EvalTrial expected_first;
  // Row trial ids count cells across the whole body, while task ids use the row index. The third
  // cell is therefore "promptfoo-row-2" but belongs to "test-2".
  expected_first.trial_id = "promptfoo-row-0";
  expected_first.task_id = "test-0";
  // The head names the first column's prompt.
  expected_first.config_id = "openai:gpt-4o@p1";
  expected_first.config_name = "openai:gpt-4o (p1)";
  expected_first.prompt_version = "p1";
  expected_first.model = "gpt-4o";
  expected_first.provider = "openai";
  expected_first.passed = true;
  expected_first.cost_usd = 0.001;
  expected_first.duration_ms = 1200.0;  // a text counts in the table export
  expected_first.prompt_tokens = 10.0;
  expected_first.completion_tokens = 3.0;
  expected_first.cached_tokens = 0.0;
  // Whole-record equality means every field not set above must keep its default, such as metadata
  // and reasoning tokens.
  EXPECT_EQ(first, expected_first);

  const EvalTrial& second = (*trials)[1];
  EvalTrial expected_second;
  expected_second.trial_id = "promptfoo-row-1";
  expected_second.task_id = "test-0";
  expected_second.config_id = "ollama:llama3";
  expected_second.config_name = "ollama:llama3";
  expected_second.model = "llama3";
  expected_second.provider = "ollama";
  // The table's "pass" wins over a high score.
  expected_second.passed = false;  // "pass" decides over a high score
  expected_second.cost_usd = 0.5;  // a plain decimal text is its number
  expected_second.duration_ms = 300.0;
  EXPECT_EQ(second, expected_second);

  // The second row has no outputs; the third row's cells continue the count.
  const EvalTrial& third = (*trials)[2];
  EXPECT_EQ(third.trial_id, "promptfoo-row-2");
  EXPECT_EQ(third.task_id, "test-2");
  // A cell that names no provider takes its column's from the head.
  EXPECT_EQ(third.config_id, "openai:gpt-4o@p1");
  EXPECT_EQ(third.provider, "openai");
  EXPECT_TRUE(third.passed);
  const EvalTrial& fourth = (*trials)[3];
  EXPECT_EQ(fourth.trial_id, "promptfoo-row-3");
  EXPECT_EQ(fourth.task_id, "test-2");
  // The fourth cell gets the default configuration id with no prompt suffix.
  EXPECT_EQ(fourth.config_id, "promptfoo-provider");
  EXPECT_FALSE(fourth.passed);
}

// A table export names a column's prompt in its head, by label or by template; columns of one
// provider that the head does not name are told apart by their position.
TEST(PromptfooTable, EachColumnIsItsPrompt) {
  const struct {
    const char* document;
    std::vector<std::string> config_ids;
  } cases[] = {
      {R"({"table":{"head":{"prompts":[{"display":"Q: {{q}}","provider":"openai:gpt-4o"},
                                        {"display":"Answer: {{q}}","provider":"openai:gpt-4o"}]},
                    "body":[{"outputs":[{"pass":true},{"pass":false}]}]}})",
       {"openai:gpt-4o@Q: {{q}}", "openai:gpt-4o@Answer: {{q}}"}},
      {R"({"table":{"body":[{"outputs":[{"provider":"a:b"},{"provider":"a:b"},{"provider":"c:d"}]},
                            {"outputs":[{"provider":"a:b"},{"provider":"a:b"}]}]}})",
       {"a:b@column 1", "a:b@column 2", "c:d", "a:b@column 1", "a:b@column 2"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> config_ids;
    // Collects ids in trial order so the vector comparison also checks the order.
    for (const EvalTrial& trial : read_promptfoo_trials(json(c.document))) {
      config_ids.push_back(trial.config_id);
    }
    EXPECT_EQ(config_ids, c.config_ids) << c.document;
  }
}

TEST(PromptfooOutputFile, ReadsTheNestedResultsWithResponseTokenUsage) {
  // Running both formats checks that detection and the explicit promptfoo choice read the output
  // file the same way.
  for (InputFormat format : {InputFormat::Auto, InputFormat::Promptfoo}) {
    auto trials = import_eval_data(fixture("output_file.json"), format);
    ASSERT_TRUE(trials.has_value()) << trials.error();
    ASSERT_EQ(trials->size(), 2u);
    EvalTrial expected_first;
    expected_first.trial_id = "r-1";
    expected_first.task_id = "test-0";
    expected_first.config_id = "openai:gpt-4o-mini@summary-v2";
    expected_first.config_name = "openai:gpt-4o-mini (summary-v2)";
    expected_first.model = "gpt-4o-mini";
    expected_first.provider = "openai";
    expected_first.prompt_version = "summary-v2";
    expected_first.passed = true;
    expected_first.cost_usd = 0.00042;
    expected_first.duration_ms = 812.0;
    expected_first.prompt_tokens = 21.0;
    expected_first.completion_tokens = 9.0;
    expected_first.cached_tokens = 4.0;
    expected_first.reasoning_tokens = 5.0;
    // Metadata keeps the result's score and testCase, with testCase vars nested inside.
    expected_first.metadata =
        json(R"({"score":1,"testCase":{"description":"short text","vars":{"text":"the cat"}}})");
    EXPECT_EQ((*trials)[0], expected_first);

    // "provider:kind:model" gives the model after the API kind.
    EvalTrial expected_second;
    expected_second.trial_id = "r-2";
    expected_second.task_id = "test-1";
    // The provider's label names the configuration.
    expected_second.config_id = "haiku@summary-v2";
    expected_second.config_name = "haiku (summary-v2)";
    expected_second.model = "claude-3-5-haiku";
    expected_second.provider = "anthropic";
    expected_second.prompt_version = "summary-v2";
    expected_second.passed = false;
    expected_second.cost_usd = 0.0003;
    expected_second.duration_ms = 1204.0;
    expected_second.prompt_tokens = 20.0;
    expected_second.completion_tokens = 5.0;
    expected_second.metadata =
        json(R"({"score":0,"testCase":{"description":"dog text","vars":{"text":"the dog"}}})");
    EXPECT_EQ((*trials)[1], expected_second);
  }
}

TEST(PromptfooOutputFile, JsonLinesOutput) {
  for (InputFormat format : {InputFormat::Auto, InputFormat::Promptfoo}) {
    // JSON Lines output holds one result per line, and both formats must accept it.
    auto trials = import_eval_data(fixture("output_file.jsonl"), format);
    ASSERT_TRUE(trials.has_value()) << trials.error();
    ASSERT_EQ(trials->size(), 2u);
    EXPECT_EQ((*trials)[0].trial_id, "j-1");
    EXPECT_EQ((*trials)[0].prompt_tokens, 10.0);
    EXPECT_EQ((*trials)[1].config_id, "openai:gpt-4o@p1");
    EXPECT_EQ((*trials)[1].completion_tokens, 4.0);
    // The second line's testIdx gives its task id "test-1".
    EXPECT_EQ((*trials)[1].task_id, "test-1");
  }
}

// One configuration of an import: its id, model, trial count, passes and cost.
struct Tally {
  // One Tally exists per distinct config_id in an import.
  std::string config_id;
  std::string model;
  std::size_t trials = 0;
  std::size_t passed = 0;
  double cost = 0;

  // Cost is compared within 1e-12 because the totals are sums of doubles. Repeated additions such
  // as 0.0001 three times can round differently from the literal they are expected to match.
  bool operator==(const Tally& other) const {
    return config_id == other.config_id && model == other.model && trials == other.trials &&
           passed == other.passed && std::abs(cost - other.cost) < 1e-12;
  }
  // Gives gtest a readable form, such as "id [model] 2/3 $0.0009", when tallies differ.
  friend std::ostream& operator<<(std::ostream& os, const Tally& t) {
    return os << t.config_id << " [" << t.model << "] " << t.passed << "/" << t.trials << " $"
              << t.cost;
  }
};

// The configurations of the trials in the order they first appear.
std::vector<Tally> tally(const TrialList& trials) {
  // A linear search keeps the tallies in first-appearance order, which the expected vectors rely
  // on.
  std::vector<Tally> tallies;
  for (const EvalTrial& trial : trials) {
    auto found = std::find_if(tallies.begin(), tallies.end(),
                              [&](const Tally& t) { return t.config_id == trial.config_id; });
    if (found == tallies.end()) {
      // Aggregate initialisation sets only the id and model, so the counts and cost start at zero.
      tallies.push_back({trial.config_id, trial.model});
      // found held end() before the push_back, so it is pointed at the new last element.
      found = tallies.end() - 1;
    }
    ++found->trials;
    // Adds one only for a passing trial, so passed never exceeds trials.
    found->passed += trial.passed ? 1 : 0;
    found->cost += trial.cost_usd;
  }
  return tallies;
}

// Each fixture is shaped like a file promptfoo writes and holds one way its exports were misread:
// providers that share an id and differ in their labels, prompts known only by their template,
// results whose provider is in the export's config, three-part provider ids, the cost kept
// under "response", and the CSV output.
TEST(PromptfooExports, ReadAsPromptfooMeansThem) {
  // The template's first 32 characters and six hex digits of its FNV-1a hash.
  const std::string long_prompt = "You are a geography tutor. Think\u2026 #d43fff";
  // Each fixture maps to its configurations in order of first appearance, with trial count, pass
  // count and summed cost. Three-part ids keep the whole id in the configuration, and the CSV
  // output has zero cost because it carries no costs.
  const struct {
    const char* fixture;
    std::vector<Tally> configurations;
  } cases[] = {
      {"provider_labels.json",
       {{"mini-temp0@qa-prompt", "gpt-4o-mini", 3, 3, 0.0003},
        {"mini-temp1@qa-prompt", "gpt-4o-mini", 3, 1, 0.0003}}},
      {"prompt_templates.json",
       {{"openai:gpt-3.5-turbo@Answer briefly: {{question}}", "gpt-3.5-turbo", 2, 2, 0.0004},
        {"openai:gpt-3.5-turbo@" + long_prompt, "gpt-3.5-turbo", 2, 1, 0.0004}}},
      {"config_provider.json", {{"openai:gpt-4o-mini@qa-prompt", "gpt-4o-mini", 3, 2, 0.0009}}},
      {"three_part_ids.json",
       {{"openai:chat:gpt-4o-mini@qa-prompt", "gpt-4o-mini", 2, 2, 0.0003},
        {"ollama:completion:llama3@qa-prompt", "llama3", 2, 1, 0}}},
      {"response_cost.json", {{"haiku@qa-prompt", "claude-3-5-haiku-20241022", 3, 2, 0.0012}}},
      {"output.csv",
       {{"openai:gpt-4o-mini@qa-prompt", "gpt-4o-mini", 3, 2, 0},
        {"anthropic:messages:claude-3-5-haiku-20241022@qa-prompt", "claude-3-5-haiku-20241022", 3,
         2, 0}}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> warnings;
    // Auto detection must recognise every fixture, CSV included, as promptfoo output.
    auto trials = import_eval_data(fixture(c.fixture), InputFormat::Auto, &warnings);
    ASSERT_TRUE(trials.has_value()) << c.fixture << ": " << trials.error();
    EXPECT_EQ(tally(*trials), c.configurations) << c.fixture;
  }
}

TEST(PromptfooExports, ErroredResultsKeepTheirErrorAndNoLatency) {
  auto trials = import_eval_data(fixture("errored_results.json"), InputFormat::Auto);
  ASSERT_TRUE(trials.has_value()) << trials.error();
  ASSERT_EQ(trials->size(), 4u);
  const std::string limit =
      "API error: 429 Rate limit reached for gpt-4o-mini in organization org-abc on requests per "
      "min (RPM): Limit 3, Used 3, Requested 1. Please try again in 20s.";
  // A passed result and a failed assertion keep their latencies and have no error.
  EXPECT_EQ((*trials)[0].duration_ms, 900.0);
  EXPECT_EQ((*trials)[0].error_category, std::nullopt);
  EXPECT_EQ((*trials)[1].duration_ms, 700.0);
  EXPECT_EQ((*trials)[1].error_category, std::nullopt);
  EXPECT_EQ((*trials)[1].error_message, std::nullopt);
  // The rate-limit message is kept whole and sorted into "rate_limit", and the errored trial drops
  // its latency.
  for (std::size_t i : {2u, 3u}) {
    const EvalTrial& errored = (*trials)[i];
    EXPECT_FALSE(errored.passed);
    EXPECT_EQ(errored.error_category, "rate_limit");
    EXPECT_EQ(errored.error_message, limit);
    EXPECT_EQ(errored.duration_ms, std::nullopt);
  }
}

TEST(PromptfooResults, ErrorsAndTheirCategories) {
  const struct {
    const char* result;
    std::optional<std::string> category;
    std::optional<std::string> message;
    Opt duration;
  } cases[] = {
      {R"({"failureReason":2,"error":"Request timed out","latencyMs":0})", "timeout",
       "Request timed out", std::nullopt},
      {R"({"failureReason":2,"response":{"error":"401 Incorrect API key provided"},"latencyMs":5})",
       "auth", "401 Incorrect API key provided", 5.0},
      {R"({"failureReason":2,"error":"This model's maximum context length is 8192 tokens"})",
       "context_length", "This model's maximum context length is 8192 tokens", std::nullopt},
      {R"({"failureReason":2,"error":"503 Service Unavailable"})", "server_error",
       "503 Service Unavailable", std::nullopt},
      {R"({"failureReason":2,"error":"fetch failed: ECONNRESET"})", "network",
       "fetch failed: ECONNRESET", std::nullopt},
      {R"({"failureReason":2,"error":"Unexpected output"})", "provider_error", "Unexpected output",
       std::nullopt},
      {R"({"failureReason":2,"latencyMs":0})", "provider_error", std::nullopt, std::nullopt},
      // A failed assertion keeps its reason under "error" too: that is no error.
      {R"({"failureReason":1,"error":"Expected output to contain","latencyMs":0})", std::nullopt,
       std::nullopt, 0.0},
      // Older exports without "failureReason": an error before any grading.
      {R"({"error":"Rate limit exceeded","success":false,"score":0,"latencyMs":0})", "rate_limit",
       "Rate limit exceeded", std::nullopt},
      {R"({"error":"Expected x","gradingResult":{"pass":false}})", std::nullopt, std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    const EvalTrial trial = read_one(c.result);
    // The category, message and duration are checked together because an error changes how latency
    // is read.
    EXPECT_EQ(trial.error_category, c.category) << c.result;
    EXPECT_EQ(trial.error_message, c.message) << c.result;
    EXPECT_EQ(trial.duration_ms, c.duration) << c.result;
  }
}

TEST(ReadablePromptName, OneLineAndShortButDistinct) {
  EXPECT_EQ(readable_prompt_name("Answer briefly: {{question}}"), "Answer briefly: {{question}}");
  // Runs of spaces, newlines and tabs collapse to a single space, and the ends are trimmed.
  EXPECT_EQ(readable_prompt_name("  Answer\n\n briefly:\t{{q}} \n"), "Answer briefly: {{q}}");
  const std::string forty(40, 'a');
  // A name of up to 40 characters is kept whole.
  EXPECT_EQ(readable_prompt_name(forty), forty);
  const std::string a = readable_prompt_name(forty + "b");
  const std::string b = readable_prompt_name(forty + "c");
  EXPECT_TRUE(a.starts_with(std::string(32, 'a') + "\u2026 #")) << a;
  // 41 characters are cut to 32, followed by an ellipsis, " #" and six hex digits. That is 32 + 3
  // + 2 + 6 = 43 bytes, since the ellipsis takes three bytes in UTF-8.
  EXPECT_EQ(a.size(), 32 + std::string("\u2026 #").size() + 6) << a;
  // Two 41-character names that differ only after the cut still differ by their hash digits, and
  // the same input always gives the same name.
  EXPECT_NE(a, b);
  EXPECT_EQ(a, readable_prompt_name(forty + "b"));
  // Characters, not bytes, are counted, and none is cut in half.
  const std::string e_acute = "\xc3\xa9";
  std::string many;
  // Forty two-byte characters make 80 bytes, yet stay whole because the limit counts characters.
  for (int i = 0; i < 40; ++i) many += e_acute;
  EXPECT_EQ(readable_prompt_name(many), many);
  const std::string cut = readable_prompt_name(many + e_acute);
  std::string first;
  for (int i = 0; i < 32; ++i) first += e_acute;
  // Forty-one such characters are cut after 32 characters, which is 64 bytes, so no byte sequence
  // is split.
  EXPECT_TRUE(cut.starts_with(first + "\u2026 #")) << cut;
}

TEST(PromptfooResults, ProviderFromTheExportsConfig) {
  const struct {
    const char* document;
    const char* config_id;
    const char* model;
    std::vector<std::string> warnings;
  } cases[] = {
      {R"({"results":[{}],"config":{"providers":"openai:gpt-4o"}})", "openai:gpt-4o", "gpt-4o", {}},
      {R"({"results":[{}],"config":{"providers":[{"id":"openai:gpt-4o","label":"four"}]}})",
       "four",
       "gpt-4o",
       {}},
      {R"({"results":[{}],"config":{"providers":[{"openai:gpt-4o":{"label":"four"}}]}})",
       "four",
       "gpt-4o",
       {}},
      {R"({"results":[{"provider":"x:y"}],"config":{"providers":["openai:gpt-4o"]}})",
       "x:y",
       "y",
       {}},
      {R"({"results":[{}],"config":{"providers":["openai:gpt-4o","openai:o1"]}})",
       "promptfoo-provider",
       "promptfoo-provider",
       {"1 of 1 results name no provider and count as one configuration \"promptfoo-provider\" "
        "(the export's config lists 2 providers); export the results with their providers "
        "(promptfoo eval -o results.json)"}},
      {R"([{},{"provider":"a:b"}])",
       "promptfoo-provider",
       "promptfoo-provider",
       {"1 of 2 results name no provider and count as one configuration \"promptfoo-provider\"; "
        "export the results with their providers (promptfoo eval -o results.json)"}},
      // A table export: a cell names its provider, or its column in the head does.
      {R"({"table":{"head":{"prompts":[{"raw":"p"},{"raw":"q","provider":"a:b"}]},)"
       R"("body":[{"outputs":[{},{}]},{"outputs":[{},{"provider":"c:d"}]}]}})",
       "promptfoo-provider@p",
       "promptfoo-provider",
       {"2 of 4 results name no provider and count as one configuration \"promptfoo-provider\"; "
        "export the results with their providers (promptfoo eval -o results.json)"}},
      {R"({"table":{"head":{"prompts":[{"raw":"p","provider":"a:b"}]},)"
       R"("body":[{"outputs":[{}]}]}})",
       "a:b@p",
       "b",
       {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> warnings;
    // The reader appends messages to the warnings vector, and the cases expect it empty whenever
    // each result finds a provider.
    const TrialList trials = read_promptfoo_trials(json(c.document), &warnings);
    ASSERT_FALSE(trials.empty()) << c.document;
    EXPECT_EQ(trials[0].config_id, c.config_id) << c.document;
    EXPECT_EQ(trials[0].model, c.model) << c.document;
    EXPECT_EQ(warnings, c.warnings) << c.document;
  }
}

TEST(PromptfooCsvOutput, CellsAreTrialsOfTheirColumn) {
  std::vector<std::string> warnings;
  // The CSV output is detected from its content under Auto.
  auto trials = import_eval_data(fixture("output.csv"), InputFormat::Auto, &warnings);
  ASSERT_TRUE(trials.has_value()) << trials.error();
  // Three rows of two cells; the blank last row makes none.
  ASSERT_EQ(trials->size(), 6u);
  // One warning reports that the CSV holds no cost or token columns and gives the trial count.
  EXPECT_EQ(warnings, std::vector<std::string>{
                          "promptfoo's CSV output holds no costs or token counts: its 6 trials "
                          "cost $0; export the results as JSON (promptfoo eval -o results.json) to "
                          "read them"});
  // Cells are read row by row, two per row, so index 3 is row 1, column 1, hence task "test-1".
  const EvalTrial& errored = (*trials)[3];
  EXPECT_EQ(errored.trial_id, "promptfoo-row-3");
  EXPECT_EQ(errored.task_id, "test-1");
  EXPECT_EQ(errored.provider, "anthropic");
  EXPECT_EQ(errored.prompt_version, "qa-prompt");
  EXPECT_FALSE(errored.passed);
  EXPECT_EQ(errored.error_category, "rate_limit");
  EXPECT_EQ(errored.error_message,
            "API error: 429 Too Many Requests: rate_limit_error: Number of request tokens has "
            "exceeded your per-minute rate limit");
  // Index 4 is row 2, column 0; it failed grading without an error, so it has no category.
  const EvalTrial& failed = (*trials)[4];
  EXPECT_EQ(failed.task_id, "test-2");
  EXPECT_FALSE(failed.passed);
  EXPECT_EQ(failed.error_category, std::nullopt);
}

TEST(PromptfooCsvOutput, OnlyVerdictCellsMakeTheTable) {
  const struct {
    const char* text;
    std::size_t trials;
    const char* first_config;
  } cases[] = {
      // A bracketed header over plain cells is an ordinary table.
      {"[a] b,model,passed\nx,m,1\n", 1, "m"},
      {"q,[openai:gpt-4o] p\nx,\"[PASS] (1.00)\n\nok\"\n,\n", 1, "openai:gpt-4o@p"},
      {"q,[openai:gpt-4o] p\nx,[FAIL] (0.00)\ny,\n", 1, "openai:gpt-4o@p"},
      {"q,[openai:gpt-4o] \nx,[PASS] (1.00)\n", 1, "openai:gpt-4o"},
  };
  for (const auto& c : cases) {
    // Forcing Csv tests how the header and cells are read, not format detection.
    auto trials = import_eval_data(c.text, InputFormat::Csv);
    ASSERT_TRUE(trials.has_value()) << c.text;
    ASSERT_EQ(trials->size(), c.trials) << c.text;
    EXPECT_EQ(trials->front().config_id, c.first_config) << c.text;
  }
}

}  // namespace
}  // namespace korvex
