/*
 * Loads a fixture directory holding one export of each supported format through load_eval_files
 * with automatic detection. Each trial is then checked against a table of identity, model,
 * provider, verdict and cost. Row order is the order the trials must come back in, so one wrong
 * trial count or file order shifts every later row.
 */
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "importers/input_files.h"

namespace korvex {
namespace {

// One export of every format in one directory: each file is detected and read
// by its own reader, in path order.
TEST(MixedFormats, DirectoryWithOneFileOfEachFormat) {
  const std::string directory = std::string(KORVEX_FIXTURES_DIR) + "/mixed";
  std::vector<std::string> warnings;
  EvalLoadResult result = load_eval_files({directory}, InputFormat::Auto, warnings);
  ASSERT_TRUE(result) << result.error().message;
  const std::vector<EvalTrial>& trials = *result;

  struct Expected {
    const char* trial_id;
    const char* config_id;
    const char* model;
    const char* provider;
    bool passed;
    double cost;
  };
  const Expected expected[] = {
      {"n1", "native-cfg", "gpt-4o", "openai", true, 0.01},
      {"promptfoo-0", "openai:gpt-4o-mini@p1", "gpt-4o-mini", "openai", true, 0.001},
      {"bt-1", "claude-3-5-haiku", "claude-3-5-haiku", "anthropic", true, 0.002},
      {"case-1", "gpt-4o", "gpt-4o", "openai", false, 0},
      {"csv-row-1", "csv-cfg", "gpt-4o", "custom", true, 0.003},
      {"ls-1", "gpt-4o", "gpt-4o", "openai", true, 0.004},
      {"s-1", "pipeline", "gpt-4o", "openai", true, 0.005 + 0.001},
  };
  // ASSERT rather than EXPECT: a count mismatch stops the test before the loop indexes past the
  // shorter of the two arrays.
  ASSERT_EQ(trials.size(), std::size(expected));
  for (std::size_t i = 0; i < trials.size(); ++i) {
    const Expected& e = expected[i];
    EXPECT_EQ(trials[i].trial_id, e.trial_id) << i;
    EXPECT_EQ(trials[i].config_id, e.config_id) << i;
    EXPECT_EQ(trials[i].model, e.model) << i;
    EXPECT_EQ(trials[i].provider, e.provider) << i;
    EXPECT_EQ(trials[i].passed, e.passed) << i;
    // Costs are compared exactly, so the last row's 0.005 + 0.001 must be the very double the
    // reader produces.
    EXPECT_EQ(trials[i].cost_usd, e.cost) << i;
  }
  EXPECT_EQ(trials[6].steps->size(), 2u);
}

}  // namespace
}  // namespace korvex
