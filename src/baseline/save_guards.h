#pragma once

// The checks that keep a partial run from becoming a baseline: a minimum
// number of trials, a watch status file that says the run completed, and a
// minimum number of distinct tasks.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/json/value.hpp>

#include "records/trial.h"

namespace korvex {

// The status file's "complete" member: no status file was named, the file has
// no such member, or the member's value.
struct StatusNotGiven {};
struct StatusMemberMissing {};
using StatusValue = std::variant<StatusNotGiven, StatusMemberMissing, boost::json::value>;

// The status value for what read_status_complete gave: the member's value, or
// the missing mark when the document had none.
StatusValue status_value_from(const std::optional<boost::json::value>& complete);

struct SaveGuards {
  std::optional<std::uint64_t> min_trials{};
  std::optional<std::uint64_t> expected_tasks{};
  std::optional<std::string> status_path{};
  StatusValue status = StatusNotGiven{};
};

// Nothing when the trials may be saved, otherwise the first refusal's text.
std::optional<std::string> check_save_guards(const std::vector<EvalTrial>& trials,
                                             const SaveGuards& guards);

}  // namespace korvex
