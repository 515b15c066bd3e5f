#pragma once

// Recomputing the cost of trials, and of the steps of multi-step trials, from
// their token counts with a rate list.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pricing/rate.h"
#include "records/trial.h"

namespace korvex {

struct RepriceOutcome {
  // One trial per input trial, in input order.
  std::vector<EvalTrial> trials;
  std::uint64_t repriced_count = 0;
  std::uint64_t unchanged_count = 0;
  // The unchanged trials that have token counts but no rate for their model
  // (or their steps' models), and those models in order of first appearance.
  std::uint64_t unrated_count = 0;
  std::vector<std::string> models_without_rate;
  // The trials whose metadata date ("createdAt", "timestamp" or "date") is no calendar date
  // ("07/15/2026", an empty text, a number) and which were looked up as of today instead, and the
  // first such date with its key, as it was written (a text in double quotes, any other value as
  // JSON): createdAt "07/15/2026".
  std::uint64_t undated_count = 0;
  std::string first_undated;
};

// "No rate for {} models ({} trials keep their costUsd as read): {names}",
// at most ten names, when some trial kept its cost for want of a rate.
std::optional<std::string> missing_rate_warning(const RepriceOutcome& outcome);

// "{} trials have a metadata date that is no calendar date (first: createdAt "07/15/2026");
// they are priced as of today, {}. Write dates as YYYY-MM-DD, or give {}.", `as_of_name` naming
// how the caller sets the date (--as-of, as_of); none when every date read was one.
std::optional<std::string> undated_trials_warning(const RepriceOutcome& outcome,
                                                  std::string_view as_of_name);

// Prices each trial through its steps when any step has both prompt and
// completion tokens and a rate, else as a whole from its own token counts;
// trials without counts or without a rate are kept unchanged. `as_of` picks
// among dated rates (compared as text, not checked); without it a whole trial
// takes the date in its metadata ("createdAt", "timestamp" or "date"), and
// otherwise today's date applies; so does it for a metadata date that is no
// calendar date YYYY-MM-DD (counted in undated_count). The batch flag comes from the metadata
// ("is_batch", "isBatch" or "batch"). The outcome reuses the given trials'
// storage.
RepriceOutcome recompute_trial_costs(std::vector<EvalTrial>&& trials,
                                     const std::vector<ModelRate>& rates,
                                     const std::optional<std::string>& as_of);

}  // namespace korvex
