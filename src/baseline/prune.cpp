/*
 * Sorts a suite's records newest first, keeps a given count of them plus any pinned commit, and
 * removes the rest in one commit. plan_baseline_prune only orders and splits the list;
 * prune_baselines lists the suite, reads its dates and pin, plans, and writes only when something
 * is to be removed and this is not a dry run.
 */
#include "baseline/prune.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "baseline/baseline_record.h"
#include "baseline/commit_writer.h"

namespace korvex {

PrunePlan plan_baseline_prune(std::vector<std::pair<std::string, std::string>> dated,
                              std::uint64_t keep, const std::optional<std::string>& pinned) {
  using DatedCommit = std::pair<std::string, std::string>;
  // The createdAt texts compare as plain strings, so newest first holds as far as they sort
  // lexically; stable_sort keeps equal times in their given order.
  std::stable_sort(dated.begin(), dated.end(),
                   [](const DatedCommit& a, const DatedCommit& b) { return a.second > b.second; });
  std::unordered_set<std::string> keep_set;
  // Clamping to the list size: keep 0 keeps only the pin, and keep 10 over 3 records keeps all 3.
  const std::size_t keep_count =
      static_cast<std::size_t>(std::min<std::uint64_t>(keep, dated.size()));
  for (std::size_t i = 0; i < keep_count; ++i) keep_set.insert(dated[i].first);
  // A pin not among the dated records only sits in the set and appears in neither list.
  if (pinned) keep_set.insert(*pinned);

  PrunePlan plan;
  // The commits are moved out of dated, and both lists keep its newest-first order.
  for (auto& [commit, created_at] : dated) {
    (keep_set.contains(commit) ? plan.kept : plan.removed).push_back(std::move(commit));
  }
  return plan;
}

std::expected<PruneOutcome, std::string> prune_baselines(const StoreSettings& settings,
                                                         std::uint64_t keep, bool dry_run) {
  const auto commits = list_baselines(settings);
  if (!commits) return std::unexpected(commits.error());
  auto dated = read_baseline_dates(settings, *commits);
  if (!dated) return std::unexpected(dated.error());

  PruneOutcome outcome{plan_baseline_prune(std::move(*dated), keep, read_pin(settings)), {}};
  const std::vector<std::string>& removed = outcome.plan.removed;
  if (removed.empty() || dry_run) return outcome;
  std::vector<std::string> paths;
  for (const std::string& commit : removed) {
    // Every removed record's path goes into the same commit, so a prune writes one commit however
    // many records it drops.
    paths.push_back(baseline_record_path(settings.suite, commit));
  }
  const auto written =
      write_baseline_commit(settings, std::nullopt, paths,
                            fmt::format("baseline({}): prune {} record(s), keep {}", settings.suite,
                                        removed.size(), keep));
  if (!written) return std::unexpected(written.error());
  outcome.commit = *written;
  return outcome;
}

}  // namespace korvex
