// The choice of the reference configuration, under both rules for a named configuration.
#include "ci/reference_config.h"

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/trials.h"

namespace korvex {
namespace {

using testing::trial;

using Ids = std::vector<std::string>;

// A given name is tried first. Under IdOrName it is matched as an id, then as a name; under
// IdAsGiven it is returned as is, even if no trial carries it. Without a name, the candidate id is
// matched as an id only. Failing that, a sole configuration is chosen. An unmatched name never
// falls back to the candidate. Failures return the configuration ids in first-appearance order,
// empty when there are no trials.
TEST(ChooseReferenceConfig, FollowsTheNameThenTheCandidateThenTheOnlyConfiguration) {
  // "x" is the name of configuration y before it is the id of configuration x: the id wins.
  const std::vector<EvalTrial> run = {
      trial({.task_id = "1", .config_id = "y", .config_name = "x"}),
      trial({.task_id = "1", .config_id = "x", .config_name = "Ex"}),
      trial({.task_id = "2", .config_id = "z", .config_name = "Zed"}),
  };
  const std::vector<EvalTrial> single = {
      trial({.task_id = "1", .config_id = "only", .config_name = "Only"})};
  const std::optional<std::string> none;
  constexpr auto by_name = NamedConfigRule::IdOrName;
  constexpr auto as_given = NamedConfigRule::IdAsGiven;
  struct Case {
    const char* what;
    std::vector<EvalTrial> reference;
    std::optional<std::string> name;
    std::optional<std::string> candidate;
    NamedConfigRule rule;
    // Either the chosen id or, on failure, the list of ids on offer.
    std::expected<std::string, Ids> chosen;
  };
  // "Ex " with its trailing space matches nothing, so names are compared exactly.
  const Case cases[] = {
      {"an id wins over an earlier configuration's name", run, "x", none, by_name, "x"},
      {"a name matches the first trial's name", run, "Ex", none, by_name, "x"},
      {"a name matches a name", run, "Zed", none, by_name, "z"},
      {"a name wins over the candidate", run, "Zed", "x", by_name, "z"},
      {"a name that matches nothing chooses nothing", run, "Ex ", "x", by_name,
       std::unexpected(Ids{"y", "x", "z"})},
      {"a name taken as the id", run, "Zed", "x", as_given, "Zed"},
      {"an id no trial carries, taken as given", single, "missing", none, as_given, "missing"},
      // The candidate's own id is matched as an id, never as another configuration's name.
      {"the candidate's own id", run, none, "x", by_name, "x"},
      {"the candidate's own id, name taken as id", run, none, "x", as_given, "x"},
      {"a candidate id only found as a name", run, none, "Zed", by_name,
       std::unexpected(Ids{"y", "x", "z"})},
      {"the only configuration", single, none, "other", by_name, "only"},
      {"the only configuration without a candidate", single, none, none, as_given, "only"},
      {"several configurations", run, none, none, as_given, std::unexpected(Ids{"y", "x", "z"})},
      {"no trials", {}, none, "x", by_name, std::unexpected(Ids{})},
      {"no trials, a name", {}, "x", none, by_name, std::unexpected(Ids{})},
  };
  // The case description is streamed so a failure names its case.
  for (const Case& c : cases) {
    EXPECT_EQ(choose_reference_config(c.reference, c.name, c.candidate, c.rule), c.chosen)
        << c.what;
  }
}

// Selection is by exact config_id in input order. Trial 2's name "a" does not count, and the name
// "A" selects nothing.
TEST(ConfigTrials, CopiesOneConfigurationInInputOrder) {
  const std::vector<EvalTrial> run = {
      trial({.task_id = "1", .config_id = "a", .config_name = "A"}),
      trial({.task_id = "2", .config_id = "b", .config_name = "a"}),
      trial({.task_id = "3", .config_id = "a", .config_name = "A2"}),
  };
  std::vector<std::string> tasks;
  for (const EvalTrial& t : config_trials(run, "a")) tasks.push_back(t.task_id.value_or(""));
  EXPECT_EQ(tasks, (std::vector<std::string>{"1", "3"}));
  EXPECT_TRUE(config_trials(run, "A").empty());
}

}  // namespace
}  // namespace korvex
