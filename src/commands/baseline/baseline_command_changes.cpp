// The `baseline` subcommands that export a baseline or change the branch:
// fetch, pin, promote and prune.
#include <algorithm>
#include <cstdint>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "baseline/anchor.h"
#include "baseline/baseline_record.h"
#include "baseline/commit_writer.h"
#include "baseline/prune.h"
#include "commands/baseline/baseline_command.h"
#include "records/dates.h"
#include "records/json_writer.h"
#include "records/visible_text.h"
#include "system/console.h"
#include "system/file_write.h"

namespace korvex {
namespace {

// Returns one short SHA per record, in record order, for the comma-joined list in the fetch
// success line; an empty input gives an empty vector.
std::vector<std::string> short_record_ids(const std::vector<BaselineRecord>& records) {
  std::vector<std::string> ids;
  for (const BaselineRecord& record : records) ids.push_back(short_sha(record.sha));
  return ids;
}

}  // namespace

// Resolves the anchor from the query built out of the arguments, then writes every resolved trial
// as a JSON array to --out. It returns 1 on a resolve failure, a missing baseline (unless allowed)
// or a write failure, and 0 otherwise.
int run_baseline_fetch(const BaselineFetchArgs& args) {
  constexpr std::string_view context = "Baseline fetch failed";
  const auto resolution =
      resolve_baseline_anchor(AnchorQuery{.combine = args.combine,
                                          .max_depth = args.max_depth,
                                          .store = store_options_from_args(args.store),
                                          .base = args.base,
                                          .pinned = args.pinned});
  if (!resolution) {
    report_store_failure(context, resolution.error());
    return 1;
  }
  // An empty record list is not a resolver error, so this branch decides. The message names the
  // anchor's short SHA when there is one, else "HEAD"; e.g. max_depth 500 with no anchor gives "No
  // baseline found within 500 commits of HEAD.".
  if (resolution->records.empty()) {
    const std::string missing =
        args.pinned ? std::string("No pinned baseline.")
                    : fmt::format("No baseline found within {} commits of {}.", args.max_depth,
                                  resolution->anchor ? short_sha(*resolution->anchor) : "HEAD");
    // With --allow-missing, the warning goes to standard error and the function returns 0 before
    // any file is written.
    if (args.allow_missing) {
      print_error_line(
          style_text(fmt::format("⚠️ {} Continuing without one.", missing), Style::Yellow));
      return 0;
    }
    report_store_failure(context, missing);
    return 1;
  }

  boost::json::array trials;
  trials.reserve(resolution->trials.size());
  for (const EvalTrial& trial : resolution->trials) trials.emplace_back(trial_to_json(trial));
  // A failed write stops here with exit 1, so the success line is only printed after
  // replace_file_contents succeeded.
  if (const auto written = replace_file_contents(args.out, to_json_text(trials, true)); !written) {
    report_store_failure(context, written.error());
    return 1;
  }
  print_line(style_text(
      fmt::format("✔ Wrote {} baseline trials from {} → {}", trials.size(),
                  fmt::join(short_record_ids(resolution->records), ", "), visible_text(args.out)),
      Style::Green));
  return 0;
}

// Resolves the store settings, lists the saved baseline commits and takes the first one whose full
// SHA starts with the given SHA. It then writes one commit to the branch carrying the suite's pin
// record, which holds that full SHA and the current time.
int run_baseline_pin(const BaselinePinArgs& args) {
  constexpr std::string_view context = "Baseline pin failed";
  const StoreOptions options = store_options_from_args(args.store);
  const auto settings = resolve_store_settings(options);
  if (!settings) {
    report_store_failure(context, settings.error());
    return 1;
  }
  const auto commits = list_baselines(*settings);
  if (!commits) {
    report_store_failure(context, commits.error());
    return 1;
  }
  // The empty check is needed because every string starts_with an empty prefix, so "" would
  // otherwise pin the first listed commit. When a prefix fits several commits, the first in
  // list_baselines order wins.
  const auto match = std::find_if(commits->begin(), commits->end(), [&](const std::string& commit) {
    return !args.sha.empty() && commit.starts_with(args.sha);
  });
  if (match == commits->end()) {
    report_store_failure(context, fmt::format("No saved baseline for {} in suite \"{}\".", args.sha,
                                              settings->suite));
    return 1;
  }
  // The pin record always goes to pin_record_path(suite), so pinning again writes over the same
  // path in a new commit. The commit message is "baseline(SUITE): pin SHORTSHA".
  const auto written = write_baseline_commit(
      *settings,
      BranchFile{pin_record_path(settings->suite), pin_record_text(*match, now_iso_text())}, {},
      fmt::format("baseline({}): pin {}", settings->suite, short_sha(*match)));
  if (!written) {
    report_store_failure(context, written.error());
    return 1;
  }
  print_line(style_text(fmt::format("✔ Pinned {} as the anchor baseline for suite \"{}\"",
                                    short_sha(*match), args.store.suite),
                        Style::Green));
  return 0;
}

// Reads the record saved for from_sha in the source suite and saves its trials again as the
// baseline for --to in the target suite, without re-running evals. A missing branch, an
// unresolvable SHA or a missing record each end with exit 1.
int run_baseline_promote(const BaselinePromoteArgs& args) {
  constexpr std::string_view context = "Baseline promote failed";
  const StoreOptions target = store_options_from_args(args.store);
  // The source starts as a copy of the target, so remote, branch and working directory are shared
  // and only the suite differs. For suite "default" with no --from-suite, the source suite is
  // "default-pending".
  StoreOptions source = target;
  source.suite = args.from_suite.value_or(fmt::format("{}-pending", args.store.suite));

  const auto settings = resolve_store_settings(source);
  if (!settings) {
    report_store_failure(context, settings.error());
    return 1;
  }
  // fetch_baselines yields an error or a bool. False means the branch does not exist yet, which is
  // reported apart from a fetch failure.
  const auto exists = fetch_baselines(*settings);
  if (!exists) {
    report_store_failure(context, exists.error());
    return 1;
  }
  if (!*exists) {
    report_store_failure(context, fmt::format("No baselines branch \"{}\" yet.", settings->branch));
    return 1;
  }
  const auto from = resolve_commit(settings->working_directory, args.from_sha);
  if (!from) {
    report_store_failure(context, from.error());
    return 1;
  }
  const auto pending = read_baseline_record(*settings, *from);
  // Any failure to read the record becomes "No results saved for SHORT in suite ..." with the
  // resolved commit, not the read error itself.
  if (!pending) {
    report_store_failure(context, fmt::format("No results saved for {} in suite \"{}\".",
                                              short_sha(*from), settings->suite));
    return 1;
  }

  // The pending record's expected_tasks, completeness and provenance carry over, but the store
  // becomes the target and the strategy is overwritten with "promote-pr". A record with no
  // provenance starts from a default BaselineProvenance so that the strategy can still be set.
  BaselineSaveOptions options;
  options.expected_tasks = pending->expected_tasks;
  options.store = target;
  options.provenance = pending->source.value_or(BaselineProvenance{});
  options.provenance->strategy = "promote-pr";
  options.complete = pending->complete;
  const auto saved = save_baseline(pending->trials, args.to, options);
  if (!saved) {
    report_store_failure(context, saved.error());
    return 1;
  }
  print_line(style_text(fmt::format("✔ Promoted {} → baseline for {} ({} trials)",
                                    visible_text(short_sha(args.from_sha)),
                                    short_sha(saved->record.sha), saved->record.trial_count),
                        Style::Green));
  return 0;
}

// Validates the settings and --keep, asks prune_baselines for a plan (and a commit unless it is a
// dry run), and prints the removed commits, then the kept ones. It returns 0 whenever the prune
// itself succeeds, even if nothing was removed.
int run_baseline_prune(const BaselinePruneArgs& args) {
  constexpr std::string_view context = "Baseline prune failed";
  const StoreOptions options = store_options_from_args(args.store);
  const auto settings = resolve_store_settings(options);
  if (!settings) {
    report_store_failure(context, settings.error());
    return 1;
  }
  // --keep is read as a signed integer, so a negative value is refused here, before the cast to
  // uint64_t would turn e.g. -1 into a huge count.
  if (args.keep < 0) {
    report_store_failure(
        context, fmt::format("--keep must be a non-negative integer, got \"{}\".", args.keep));
    return 1;
  }
  const auto pruned =
      prune_baselines(*settings, static_cast<std::uint64_t>(args.keep), args.dry_run);
  if (!pruned) {
    report_store_failure(context, pruned.error());
    return 1;
  }
  const std::vector<std::string>& kept = pruned->plan.kept;
  const std::vector<std::string>& removed = pruned->plan.removed;

  // Both lists empty means the suite has no records on the branch at all.
  if (kept.empty() && removed.empty()) {
    print_line(style_text(fmt::format("No baselines for suite \"{}\" on {}.", args.store.suite,
                                      visible_text(args.store.branch)),
                          Style::Grey));
    return 0;
  }
  // Nothing to remove, e.g. 3 records with --keep 5, prints the kept count and exits 0 without a
  // header.
  if (removed.empty()) {
    print_line(
        style_text(fmt::format("✔ Nothing to prune: {} record(s) already at or below --keep {}.",
                               kept.size(), args.keep),
                   Style::Green));
    return 0;
  }
  print_line(style_text(fmt::format("\n{} {} record(s) from suite \"{}\", keeping {}:",
                                    args.dry_run ? "Would remove" : "Removed", removed.size(),
                                    args.store.suite, kept.size()),
                        Style::Bold));
  for (const std::string& commit : removed)
    print_line(style_text(fmt::format("  - {}", commit), Style::Red));
  for (const std::string& commit : kept) {
    print_line(style_text(fmt::format("  = {} (kept)", commit), Style::Grey));
  }
  // pruned->commit is dereferenced only on a real run; a dry run writes no commit, so it is not
  // read there.
  if (args.dry_run) {
    print_line(style_text("\n(dry run: no commit was written)", Style::Yellow));
  } else {
    print_line(style_text(fmt::format("\n✔ Pruned in {} → {}", short_sha(*pruned->commit),
                                      visible_text(args.store.branch)),
                          Style::Green));
  }
  return 0;
}

}  // namespace korvex
