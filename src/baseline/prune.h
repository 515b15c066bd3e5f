#pragma once

// `baseline prune` without its printing: which records of a suite stay, and the commit that
// removes the others.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "baseline/store_settings.h"

namespace korvex {

// The records a prune keeps and removes, each list newest first.
struct PrunePlan {
  std::vector<std::string> kept;
  std::vector<std::string> removed;
};

// Keeps the `keep` newest records by creation time (equal times in the order given) and the
// pinned one wherever it stands; removes the rest. `dated` is (commit, createdAt).
PrunePlan plan_baseline_prune(std::vector<std::pair<std::string, std::string>> dated,
                              std::uint64_t keep, const std::optional<std::string>& pinned);

struct PruneOutcome {
  PrunePlan plan;
  std::optional<std::string> commit;  // the commit that removed the records; none on a dry run
};

// Plans the prune of the suite's records and, unless `dry_run` or nothing is to be removed,
// writes the commit that removes them.
std::expected<PruneOutcome, std::string> prune_baselines(const StoreSettings& settings,
                                                         std::uint64_t keep, bool dry_run);

}  // namespace korvex
