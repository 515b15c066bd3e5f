#pragma once

// The configuration of a reference run (a baseline file, an anchor file, a saved baseline) that a
// paired regression check compares with, one rule for every caller, and the copies of its trials.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/trial.h"

namespace korvex {

// How a configuration named on the command line is found in the reference run.
enum class NamedConfigRule {
  // The configuration whose id equals the name, else that of the first trial, in input order,
  // whose name equals it (choose_named_config). A name that matches nothing chooses nothing.
  IdOrName,
  // The name is the configuration id, even when no reference trial carries it.
  IdAsGiven,
};

// The id of the reference configuration: the named one (found by `rule`); without a name, the
// candidate's own configuration id when some reference trial has exactly that id, else the
// reference's only configuration id. When nothing is chosen, fails with the reference's distinct
// configuration ids in order of first appearance (none for a reference without trials), for the
// caller's message.
std::expected<std::string, std::vector<std::string>> choose_reference_config(
    std::span<const EvalTrial> reference, const std::optional<std::string>& name,
    const std::optional<std::string>& candidate_config_id, NamedConfigRule rule);

// The distinct configuration ids of the trials, in order of first appearance.
std::vector<std::string> distinct_config_ids(std::span<const EvalTrial> trials);

// Copies of the trials whose configuration id equals `config_id`, in input order.
std::vector<EvalTrial> config_trials(std::span<const EvalTrial> trials, std::string_view config_id);

}  // namespace korvex
