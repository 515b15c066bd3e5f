#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "importers/import_dispatch.h"
#include "importers/promptfoo_reader.h"
#include "records/file_io.h"
#include "records/json_text.h"
#include "trial_printing.h"

namespace korvex {
namespace {

using Opt = std::optional<double>;

boost::json::value json(std::string_view text) {
  return parse_json_text(text).value();
}

// The trial made from one result at position 0.
EvalTrial read_one(const std::string& result) {
  TrialList trials = read_promptfoo_trials(json("[" + result + "]"));
  EXPECT_EQ(trials.size(), 1u) << result;
  return trials.empty() ? EvalTrial{} : trials.front();
}

std::string fixture(const std::string& name) {
  return read_file_bytes(std::string(KORVEX_FIXTURES_DIR) + "/promptfoo/" + name).value();
}

TEST(SplitProviderId, Parts) {
  struct Case {
    const char* id;
    const char* provider;
    const char* model;
  };
  const Case cases[] = {
      {"openai:gpt-4o", "openai", "gpt-4o"},
      {"name:sub:model", "name", "sub"},
      {"gpt-4o", "promptfoo", "gpt-4o"},
      {":gpt-4o", "", "gpt-4o"},
      {"openai:", "openai", ""},
      {"", "promptfoo", ""},
      {"::", "", ""},
  };
  for (const Case& c : cases) {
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
      {R"({"provider":{"id":0,"label":"lab:m"}})", "lab:m", "lab:m", "m", "lab", std::nullopt},
      {R"({"provider":{"id":"openai:o1","label":"nice"}})", "openai:o1", "openai:o1", "o1",
       "openai", std::nullopt},
      {R"({"provider":{"id":"","label":null}})", "promptfoo-provider", "promptfoo-provider",
       "promptfoo-provider", "promptfoo", std::nullopt},
      {R"({"provider":7})", "promptfoo-provider", "promptfoo-provider", "promptfoo-provider",
       "promptfoo", std::nullopt},
      {R"({"provider":{"id":12}})", "12", "12", "12", "promptfoo", std::nullopt},
  };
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
      for (int repeat = 0; repeat < (round == 1 ? 2 : 1); ++repeat) {
        list += (list.empty() ? "" : ",") + results[at];
        order.push_back(&results[at]);
      }
    }
  }
  const TrialList trials = read_promptfoo_trials(json("[" + list + "]"));
  ASSERT_EQ(trials.size(), order.size());
  for (std::size_t i = 0; i < trials.size(); ++i) {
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
  const Opt no;
  const Case cases[] = {
      // Plain decimal texts are read as their numbers.
      {R"({"cost":"0.5"})", 0.5, no, no, no, no, no},
      {R"({"cost":"$0.5","metrics":{"cost":0.02}})", 0.02, no, no, no, no, no},
      {R"({"metrics":{"cost":0.02,"latencyMs":40}})", 0.02, 40.0, no, no, no, no},
      {R"({"cost":0.1,"latencyMs":"9","metrics":{"cost":0.02,"latencyMs":40}})", 0.1, 9.0, no, no,
       no, no},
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
  for (const Case& c : cases) {
    const EvalTrial trial = read_one(c.result);
    EXPECT_EQ(trial.cost_usd, c.cost) << c.result;
    EXPECT_EQ(trial.duration_ms, c.duration) << c.result;
    EXPECT_EQ(trial.prompt_tokens, c.prompt) << c.result;
    EXPECT_EQ(trial.completion_tokens, c.completion) << c.result;
    EXPECT_EQ(trial.cached_tokens, c.cached) << c.result;
    EXPECT_EQ(trial.reasoning_tokens, c.reasoning) << c.result;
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
    ASSERT_EQ(trials.size(), 5u);
    const EvalTrial& trial = trials[4];
    EXPECT_EQ(trial.trial_id, c.trial_id) << c.result;
    EXPECT_EQ(trial.task_id, c.task_id) << c.result;
    ASSERT_TRUE(trial.metadata.has_value());
    EXPECT_EQ(*trial.metadata, json(c.metadata)) << c.result;
    EXPECT_FALSE(trial.source_json.has_value());
    EXPECT_FALSE(trial.steps.has_value());
    EXPECT_FALSE(trial.error_category.has_value());
  }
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
  auto trials = import_eval_data(fixture("table_export.json"), InputFormat::Auto);
  ASSERT_TRUE(trials.has_value()) << trials.error();
  ASSERT_EQ(trials->size(), 4u);

  const EvalTrial& first = (*trials)[0];
  EvalTrial expected_first;
  expected_first.trial_id = "promptfoo-row-0";
  expected_first.task_id = "test-0";
  expected_first.config_id = "openai:gpt-4o";
  expected_first.config_name = "openai:gpt-4o";
  expected_first.model = "gpt-4o";
  expected_first.provider = "openai";
  expected_first.passed = true;
  expected_first.cost_usd = 0.001;
  expected_first.duration_ms = 1200.0;  // a text counts in the table export
  expected_first.prompt_tokens = 10.0;
  expected_first.completion_tokens = 3.0;
  expected_first.cached_tokens = 0.0;
  EXPECT_EQ(first, expected_first);

  const EvalTrial& second = (*trials)[1];
  EvalTrial expected_second;
  expected_second.trial_id = "promptfoo-row-1";
  expected_second.task_id = "test-0";
  expected_second.config_id = "ollama:llama3";
  expected_second.config_name = "ollama:llama3";
  expected_second.model = "llama3";
  expected_second.provider = "ollama";
  expected_second.passed = false;  // "pass" decides over a high score
  expected_second.cost_usd = 0.5;  // a plain decimal text
  expected_second.duration_ms = 300.0;
  EXPECT_EQ(second, expected_second);

  // The second row has no outputs; the third row's cells continue the count.
  const EvalTrial& third = (*trials)[2];
  EXPECT_EQ(third.trial_id, "promptfoo-row-2");
  EXPECT_EQ(third.task_id, "test-2");
  EXPECT_EQ(third.config_id, "promptfoo-provider");
  EXPECT_EQ(third.provider, "promptfoo");
  EXPECT_TRUE(third.passed);
  const EvalTrial& fourth = (*trials)[3];
  EXPECT_EQ(fourth.trial_id, "promptfoo-row-3");
  EXPECT_EQ(fourth.task_id, "test-2");
  EXPECT_FALSE(fourth.passed);
}

TEST(PromptfooOutputFile, ReadsTheNestedResultsWithResponseTokenUsage) {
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
    expected_first.metadata =
        json(R"({"score":1,"testCase":{"description":"short text","vars":{"text":"the cat"}}})");
    EXPECT_EQ((*trials)[0], expected_first);

    // "provider:model:rest" keeps the second part as the model.
    EvalTrial expected_second;
    expected_second.trial_id = "r-2";
    expected_second.task_id = "test-1";
    expected_second.config_id = "anthropic:messages:claude-3-5-haiku@summary-v2";
    expected_second.config_name = "anthropic:messages:claude-3-5-haiku (summary-v2)";
    expected_second.model = "messages";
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
    auto trials = import_eval_data(fixture("output_file.jsonl"), format);
    ASSERT_TRUE(trials.has_value()) << trials.error();
    ASSERT_EQ(trials->size(), 2u);
    EXPECT_EQ((*trials)[0].trial_id, "j-1");
    EXPECT_EQ((*trials)[0].prompt_tokens, 10.0);
    EXPECT_EQ((*trials)[1].config_id, "openai:gpt-4o@p1");
    EXPECT_EQ((*trials)[1].completion_tokens, 4.0);
    EXPECT_EQ((*trials)[1].task_id, "test-1");
  }
}

}  // namespace
}  // namespace korvex
