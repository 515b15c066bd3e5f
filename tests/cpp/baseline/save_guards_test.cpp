// The save guards: trial count, completion status and distinct tasks, in that
// order.
#include "baseline/save_guards.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "records/json_text.h"

namespace korvex {
namespace {

std::vector<EvalTrial> trials_with_tasks(const std::vector<std::optional<std::string>>& tasks) {
  std::vector<EvalTrial> trials;
  for (const auto& task : tasks) {
    trials.push_back(EvalTrial{.task_id = task});
  }
  return trials;
}

boost::json::value json(const char* text) {
  return read_json_document(text).value();
}

TEST(SaveGuardsTest, FirstFailingGuardGivesTheRefusal) {
  const std::vector<EvalTrial> five = trials_with_tasks({"a", "a", "b", std::nullopt, ""});
  const std::string not_complete_tail =
      "); refusing to save a stopped or partial run as the baseline.";
  struct Case {
    std::vector<EvalTrial> trials;
    SaveGuards guards;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {{},
       {.min_trials = 1},
       "Only 0 trials (minimum 1); refusing to save a partial run as the baseline."},
      {{}, {.min_trials = 0}, std::nullopt},
      {five, {.min_trials = 5, .status = json("true")}, std::nullopt},
      {five,
       {.min_trials = 6, .status = json("false")},
       "Only 5 trials (minimum 6); refusing to save a partial run as the baseline."},
      {five,
       {.status_path = "st.json", .status = json("false")},
       "Run was not complete (st.json has complete: false" + not_complete_tail},
      {five,
       {.status_path = "st.json", .status = StatusMemberMissing{}},
       "Run was not complete (st.json has complete: null" + not_complete_tail},
      {five,
       {.status = json("\"true\"")},
       "Run was not complete (status file has complete: \"true\"" + not_complete_tail},
      {five,
       {.status = json("1")},
       "Run was not complete (status file has complete: 1" + not_complete_tail},
      {five,
       {.status = json("{\"a\":[1,2]}")},
       "Run was not complete (status file has complete: {\"a\":[1,2]}" + not_complete_tail},
      {five, {.expected_tasks = 2}, std::nullopt},
      {five,
       {.expected_tasks = 3},
       "Only 2 distinct taskIds (expected 3); refusing to save a partial run as the baseline."},
      {{}, {.expected_tasks = 0}, std::nullopt},
      {five,
       {.expected_tasks = 3, .status = json("false")},
       "Run was not complete (status file has complete: false" + not_complete_tail},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_save_guards(c.trials, c.guards), c.refusal) << c.refusal.value_or("<none>");
  }
}

TEST(SaveGuardsTest, StatusValueMarksAMissingMember) {
  EXPECT_TRUE(std::holds_alternative<StatusMemberMissing>(status_value_from(std::nullopt)));
  const StatusValue value = status_value_from(boost::json::value(true));
  ASSERT_TRUE(std::holds_alternative<boost::json::value>(value));
  EXPECT_EQ(std::get<boost::json::value>(value), boost::json::value(true));
}

}  // namespace
}  // namespace korvex
