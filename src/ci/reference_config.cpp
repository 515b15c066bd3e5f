/*
 * Chooses which configuration of a reference run to compare with, and copies its trials.
 * choose_reference_config decides the id and falls back on distinct_config_ids, both for the
 * single-configuration case and for the list it fails with. config_trials then filters any trial
 * list by the chosen id.
 */
#include "ci/reference_config.h"

#include <algorithm>
#include <unordered_set>

#include "analysis/config_choice.h"

namespace korvex {
std::vector<std::string> distinct_config_ids(std::span<const EvalTrial> trials) {
  std::vector<std::string> ids;
  // The set holds views into the trials' own strings and only removes duplicates, while `ids`
  // keeps the order of first appearance.
  std::unordered_set<std::string_view> seen;
  for (const EvalTrial& trial : trials) {
    if (seen.insert(trial.config_id).second) ids.push_back(trial.config_id);
  }
  return ids;
}

std::expected<std::string, std::vector<std::string>> choose_reference_config(
    std::span<const EvalTrial> reference, const std::optional<std::string>& name,
    const std::optional<std::string>& candidate_config_id, NamedConfigRule rule) {
  // IdAsGiven takes the name without looking at the reference, so the returned id may match no
  // trial.
  if (name && rule == NamedConfigRule::IdAsGiven) return *name;
  if (name) {
    if (const EvalTrial* found = choose_named_config(reference, *name)) return found->config_id;
    return std::unexpected(distinct_config_ids(reference));
  }
  if (candidate_config_id &&
      std::any_of(reference.begin(), reference.end(),
                  [&](const EvalTrial& t) { return t.config_id == *candidate_config_id; })) {
    return *candidate_config_id;
  }
  std::vector<std::string> ids = distinct_config_ids(reference);
  // Exactly one id is chosen; zero ids (no trials) or several fail with the whole list.
  if (ids.size() == 1) return std::move(ids.front());
  return std::unexpected(std::move(ids));
}

std::vector<EvalTrial> config_trials(std::span<const EvalTrial> trials,
                                     std::string_view config_id) {
  std::vector<EvalTrial> selected;
  for (const EvalTrial& trial : trials) {
    if (trial.config_id == config_id) selected.push_back(trial);
  }
  return selected;
}

}  // namespace korvex
