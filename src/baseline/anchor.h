#pragma once

// Finding the baseline a candidate run should be compared with: the saved
// records of the nearest commits on the first-parent history, searched back
// from an explicit commit, from the merge base with the CI target branch, or
// from HEAD; or the suite's pinned record.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "baseline/baseline_record.h"
#include "baseline/store_settings.h"
#include "records/trial.h"

namespace korvex {

// How many commits the search visits when the query gives no depth.
inline constexpr std::uint64_t default_anchor_depth = 500;

struct AnchorQuery {
  std::optional<std::uint64_t> combine{};    // records to join; absent or 0 means 1
  std::optional<std::uint64_t> max_depth{};  // commits to visit; absent means 500
  StoreOptions store{};
  std::optional<std::string> base{};  // a commit reference to start from
  bool pinned = false;                // give the pinned record instead
};

struct AnchorResolution {
  std::vector<BaselineRecord> records;  // nearest first
  std::vector<EvalTrial> trials;        // all records' trials, in record order
  std::optional<std::string> anchor;    // the commit the search started from
};

// Finds the records. Finding none is not an error: the lists are empty, and
// the anchor is absent when the suite has no saved record at all (or, pinned,
// no pin).
std::expected<AnchorResolution, std::string> resolve_baseline_anchor(const AnchorQuery& query);

// The commit ids from the start back along first parents, newest first, at
// most `max_depth` of them; the start alone when git cannot list them.
std::vector<std::string> walk_first_parent(std::uint64_t max_depth, const StoreSettings& settings,
                                           const std::string& start);

// The CI target branch of the merge-base search: GITHUB_BASE_REF, else
// CI_MERGE_REQUEST_TARGET_BRANCH_NAME, each only when set, valid UTF-8, not
// empty and a valid branch name.
std::optional<std::string> ci_target_branch();

}  // namespace korvex
