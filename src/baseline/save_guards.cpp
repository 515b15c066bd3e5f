/*
 * Decides whether a run's trials may become a baseline by checking, in turn, the trial count, the
 * status file's complete member and the number of distinct task ids, and gives the first refusal's
 * text. status_value_from turns what was read of that member into the three-way StatusValue that
 * check_save_guards tests.
 */
#include "baseline/save_guards.h"

#include <string_view>
#include <unordered_set>

#include <fmt/format.h>

#include "records/json_writer.h"
#include "records/visible_text.h"

namespace korvex {
namespace {

std::size_t distinct_task_count(const std::vector<EvalTrial>& trials) {
  std::unordered_set<std::string_view> tasks;
  for (const EvalTrial& trial : trials) {
    // Trials with no task id or an empty one count toward no task; the views point into the
    // trials, which outlive the set.
    if (trial.task_id && !trial.task_id->empty()) tasks.insert(*trial.task_id);
  }
  return tasks.size();
}

}  // namespace

StatusValue status_value_from(const std::optional<boost::json::value>& complete) {
  if (!complete) return StatusMemberMissing{};
  return *complete;
}

std::optional<std::string> check_save_guards(const std::vector<EvalTrial>& trials,
                                             const SaveGuards& guards) {
  if (guards.min_trials && trials.size() < *guards.min_trials) {
    return fmt::format(
        "Only {} trials (minimum {}); refusing to save a partial run as the baseline.",
        trials.size(), *guards.min_trials);
  }
  if (!std::holds_alternative<StatusNotGiven>(guards.status)) {
    const auto* value = std::get_if<boost::json::value>(&guards.status);
    // Only a JSON true counts as complete: a missing member, false, or the string "true" is
    // refused.
    const bool complete = value && value->is_bool() && value->get_bool();
    if (!complete) {
      return fmt::format(
          "Run was not complete ({} has complete: {}); refusing to save a stopped or partial run "
          "as the baseline.",
          visible_text(guards.status_path.value_or("status file")),
          visible_text(value ? to_json_text(*value, false) : "null"));
    }
  }
  if (guards.expected_tasks) {
    const std::size_t tasks = distinct_task_count(trials);
    if (tasks < *guards.expected_tasks) {
      return fmt::format(
          "Only {} distinct taskIds (expected {}); refusing to save a partial run as the baseline.",
          tasks, *guards.expected_tasks);
    }
  }
  return std::nullopt;
}

}  // namespace korvex
