/*
 * Finds the baseline records a run is compared with by listing first-parent history through git
 * and keeping the commits that have a saved record. resolve_baseline_anchor reads the store
 * settings and the list of saved commits, then either reads the pinned record or picks a start
 * commit (an explicit one, the merge base with the CI target branch, or HEAD). It walks back from
 * that commit, deepens a shallow clone once when too few records turn up, and reads the nearest
 * records in newest-first order.
 */
#include "baseline/anchor.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "baseline/git_runner.h"
#include "system/environment.h"

namespace korvex {
namespace {

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Splits on newlines, drops a trailing carriage return from each line and skips empty lines, so
  // "a\r\n\nb" gives {"a", "b"}.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> keep_saved(const std::vector<std::string>& walked,
                                    const std::unordered_set<std::string>& saved) {
  std::vector<std::string> kept;
  // Keeps the walk's newest-first order.
  for (const std::string& commit : walked) {
    if (saved.contains(commit)) kept.push_back(commit);
  }
  return kept;
}

// The commit the search starts from: the merge base of HEAD with the CI target
// branch when there is one and git finds it, else HEAD.
std::expected<std::string, std::string> default_start(const StoreSettings& settings) {
  if (const std::optional<std::string> target = ci_target_branch()) {
    const std::string tracking = fmt::format("{}/{}", settings.remote, *target);
    (void)run_git(settings.working_directory,
                  {"fetch", "--quiet", "--no-tags", "--end-of-options", settings.remote,
                   fmt::format("+refs/heads/{}:refs/remotes/{}", *target, tracking)});
    if (auto base = run_git(settings.working_directory,
                            {"merge-base", "--end-of-options", "HEAD", tracking})) {
      return base;
    }
  }
  return run_git(settings.working_directory, {"rev-parse", "HEAD"});
}

bool is_shallow_clone(const StoreSettings& settings) {
  const auto shallow =
      run_git(settings.working_directory, {"rev-parse", "--is-shallow-repository"});
  // A failed git call counts as not shallow, so no deepening is tried.
  return shallow && *shallow == "true";
}

}  // namespace

std::optional<std::string> ci_target_branch() {
  for (const char* name : {"GITHUB_BASE_REF", "CI_MERGE_REQUEST_TARGET_BRANCH_NAME"}) {
    // The first variable that is set decides: an invalid GITHUB_BASE_REF gives nullopt without the
    // second variable being read.
    if (std::optional<std::string> branch = read_env_nonempty(name)) {
      // A name that git would refuse (or read as an option) is skipped as if
      // it were absent.
      if (is_valid_branch_name(*branch)) return branch;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::vector<std::string> walk_first_parent(std::uint64_t max_depth, const StoreSettings& settings,
                                           const std::string& start) {
  const auto listed = run_git(settings.working_directory, {"rev-list", "--first-parent",
                                                           fmt::format("--max-count={}", max_depth),
                                                           "--end-of-options", start});
  // Falling back to the start alone still lets a record saved for the start commit itself be
  // found.
  if (!listed) return {start};
  return split_lines(*listed);
}

std::expected<AnchorResolution, std::string> resolve_baseline_anchor(const AnchorQuery& query) {
  const auto settings = resolve_store_settings(query.store);
  if (!settings) return std::unexpected(settings.error());
  const auto listed = list_baselines(*settings);
  if (!listed) return std::unexpected(listed.error());

  AnchorResolution resolution;
  // With no saved record at all, the result has empty lists and no anchor; this is not an error.
  if (listed->empty()) return resolution;

  if (query.pinned) {
    const std::optional<std::string> pin = read_pin(*settings);
    // A missing or unusable pin also gives an empty result, but a pin naming an unreadable record
    // is an error.
    if (!pin) return resolution;
    auto record = read_baseline_record(*settings, *pin);
    if (!record) return std::unexpected(record.error());
    resolution.anchor = record->sha;
    resolution.trials = record->trials;
    resolution.records.push_back(std::move(*record));
    return resolution;
  }

  std::expected<std::string, std::string> start =
      query.base ? resolve_commit(settings->working_directory, *query.base)
                 : default_start(*settings);
  if (!start) return std::unexpected(start.error());

  const std::uint64_t depth = query.max_depth.value_or(default_anchor_depth);
  // A combine of 0 is raised to 1.
  const std::uint64_t combine = std::max<std::uint64_t>(query.combine.value_or(1), 1);
  const std::unordered_set<std::string> saved(listed->begin(), listed->end());

  std::vector<std::string> kept = keep_saved(walk_first_parent(depth, *settings, *start), saved);
  // Deepening by depth commits happens at most once and only in a shallow clone; its fetch result
  // is ignored and the walk is simply repeated.
  if (kept.size() < combine && is_shallow_clone(*settings)) {
    (void)run_git(settings->working_directory,
                  {"fetch", "--quiet", "--no-tags", fmt::format("--deepen={}", depth),
                   "--end-of-options", settings->remote});
    kept = keep_saved(walk_first_parent(depth, *settings, *start), saved);
  }

  // Keeps the nearest combine records: with combine 2 and kept [c5, c3, c1], only c5 and c3 are
  // read.
  if (kept.size() > combine) kept.resize(combine);
  for (const std::string& commit : kept) {
    auto record = read_baseline_record(*settings, commit);
    // One unreadable record fails the whole resolution.
    if (!record) return std::unexpected(record.error());
    resolution.trials.insert(resolution.trials.end(), record->trials.begin(), record->trials.end());
    resolution.records.push_back(std::move(*record));
  }
  // The anchor is the start commit even when no record was found.
  resolution.anchor = std::move(*start);
  return resolution;
}

}  // namespace korvex
