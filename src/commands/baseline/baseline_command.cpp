// The `baseline` command: dispatch, the shared pieces, and the subcommands
// that read or add records (save, list, show, diff).
#include "commands/baseline/baseline_command.h"

#include <algorithm>
#include <cmath>
#include <expected>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "analysis/config_metrics.h"
#include "analysis/frontier.h"
#include "analysis/paired_comparison.h"
#include "analysis/pareto_options.h"
#include "baseline/anchor.h"
#include "baseline/baseline_record.h"
#include "baseline/save_guards.h"
#include "ci/ci_environment.h"
#include "ci/watch_status.h"
#include "commands/baseline/baseline.h"
#include "commands/load_reporting.h"
#include "commands/paired_printout.h"
#include "commands/report_lines.h"
#include "importers/input_files.h"
#include "records/json_writer.h"
#include "records/number_text.h"
#include "records/visible_text.h"
#include "system/console.h"
#include "system/environment.h"

namespace korvex {
namespace {

// The record that a show or diff argument names: "pinned", "latest" (the
// nearest to HEAD or the CI merge base) or a commit reference.
std::expected<BaselineRecord, std::string> resolve_baseline_reference(const std::string& reference,
                                                                      const StoreOptions& options) {
  // Any text other than the two keywords goes straight to a commit lookup. Only "pinned" and
  // "latest" go through anchor resolution, with pinned set by the keyword.
  if (reference != "pinned" && reference != "latest") return show_baseline(reference, options);
  const bool pinned = reference == "pinned";
  auto resolution = resolve_baseline_anchor(AnchorQuery{.store = options, .pinned = pinned});
  if (!resolution) return std::unexpected(resolution.error());
  // An empty result is reported as a failure naming the suite, shown as "default" when the options
  // carry none.
  if (resolution->records.empty()) {
    const std::string suite = options.suite.value_or("default");
    return std::unexpected(pinned ? fmt::format("No pinned baseline for suite \"{}\".", suite)
                                  : fmt::format("No baseline found for suite \"{}\".", suite));
  }
  // Only the first resolved record is returned; the rest are dropped.
  return std::move(resolution->records.front());
}

// True when at least one trial has a non-empty taskId. Save uses this only to warn, never to
// refuse.
bool any_task_id(const std::vector<EvalTrial>& trials) {
  for (const EvalTrial& trial : trials) {
    if (trial.task_id && !trial.task_id->empty()) return true;
  }
  return false;
}

std::string p95_text(const std::optional<double>& p95) {
  return p95 ? fmt::format("{}ms", to_fixed(*p95, 0)) : "n/a";
}

// "$0.0012/success", or "no successful task" for a configuration without one.
std::string per_success_text(const ModelMetrics& metrics) {
  // An infinite cost per success marks a configuration with no successful task, so it is named in
  // words instead of printed as a number.
  if (std::isinf(metrics.cost_per_successful_task_usd)) return "no successful task";
  return cost_per_success_text(metrics.cost_per_successful_task_usd) + "/success";
}

// The present, non-empty texts, in order, shown visibly.
std::vector<std::string> present_texts(const std::vector<std::optional<std::string>>& texts) {
  std::vector<std::string> present;
  for (const auto& text : texts) {
    if (text && !text->empty()) present.push_back(visible_text(*text));
  }
  return present;
}

// " (TEXT)" in grey.
std::string run_url_suffix(std::string_view text) {
  return style_text(fmt::format(" ({})", visible_text(text)), Style::Grey);
}

void print_record_summary(const BaselineRecord& record) {
  print_line(style_text(
      fmt::format("\nBaseline {} (suite \"{}\")", style_text(short_sha(record.sha), Style::Cyan),
                  visible_text(record.suite)),
      Style::Bold));
  print_line(fmt::format("- Created: {}", visible_text(record.created_at)));
  // The source line appears only when the record has a source. Strategy, event and ref are joined
  // with " · " in that order, skipping absent or empty ones, and "unknown" is printed when none
  // remain.
  if (record.source) {
    const std::vector<std::string> parts =
        present_texts({record.source->strategy, record.source->event, record.source->ref});
    const std::string described =
        parts.empty() ? "unknown" : fmt::format("{}", fmt::join(parts, " · "));
    const std::string suffix =
        record.source->run_url ? run_url_suffix(*record.source->run_url) : "";
    print_line(fmt::format("- Source: {}{}", described, suffix));
  }
  print_line(fmt::format("- Trials: {}", record.trial_count));

  // The metrics are recomputed from the stored trials with default Pareto options instead of being
  // read from the record. One line is printed per configuration, in the order the analysis returns
  // them.
  const ParetoResult result = compute_frontier_analysis(record.trials, ParetoAnalysisOptions{});
  print_line(style_text("\nPer-config metrics:", Style::Bold));
  for (const ModelMetrics& metrics : result.all_configurations) {
    print_line(fmt::format(
        "- {}: {}% accuracy, {}, p95 latency {}",
        style_text(config_display_name(metrics.config_name, metrics.config_id), Style::Cyan),
        to_fixed(metrics.success_rate * 100, 1), per_success_text(metrics),
        p95_text(metrics.p95_duration_ms)));
  }
  print_line("");
}

}  // namespace

// Prints the first line of message after the context, then each later line after "  | ". next_line
// consumes rest up to and including the newline, and the min keeps remove_prefix in range when no
// newline is left. For example, "push failed\nremote: denied" prints "ctx: push failed" and then "
// | remote: denied". A message ending in a newline adds no empty extra line.
void report_store_failure(std::string_view context, std::string_view message) {
  std::string_view rest = message;
  const auto next_line = [&rest] {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    return line;
  };
  print_error_line(
      style_text(fmt::format("{}: {}", context, visible_text(next_line())), Style::Red));
  // Later lines (git's own output, when it said more than one) each on a line
  // of their own, after a mark, so that none of them starts a line.
  while (!rest.empty()) {
    print_error_line(style_text(fmt::format("  | {}", visible_text(next_line())), Style::Red));
  }
}

// Only remote, branch and suite come from the arguments; the first StoreOptions member is left as
// nullopt.
StoreOptions store_options_from_args(const StoreArgs& store) {
  return StoreOptions{std::nullopt, store.remote, store.branch, store.suite};
}

// Nothing is written to the store until the results have loaded, the status file has been read and
// every guard has passed. Each failure prints its message and returns 1 before save_baseline runs.
int run_baseline_save(const BaselineSaveArgs& args) {
  constexpr std::string_view context = "Baseline save failed";
  EvalLoadResult loaded = load_eval_file_reporting_warnings(args.results, args.format);
  if (!loaded) {
    // The error is printed as a store failure only when report_discovery_failure does not report
    // it itself.
    if (!report_discovery_failure(loaded.error())) {
      report_store_failure(context, loaded.error().message);
    }
    return 1;
  }
  const std::vector<EvalTrial> trials = std::move(*loaded);

  SaveGuards guards{.min_trials = args.min_trials,
                    .expected_tasks = args.expected_tasks,
                    .status_path = args.status_file};
  // The status file is read only when given. Its completion value joins the guards checked next,
  // so an unreadable file stops the save before the guards run.
  if (args.status_file) {
    auto complete = read_status_complete(*args.status_file);
    if (!complete) {
      report_store_failure(context, complete.error());
      return 1;
    }
    guards.status = status_value_from(*complete);
  }
  if (const auto refusal = check_save_guards(trials, guards)) {
    report_store_failure(context, *refusal);
    return 1;
  }
  // A missing taskId only warns; the save still goes ahead.
  if (!any_task_id(trials)) {
    print_error_line(
        style_text("⚠️ No trial has a taskId; paired comparisons against this baseline will not "
                   "be possible.",
                   Style::Yellow));
  }

  // A commit taken from the CI environment must be the one the results were evaluated at.
  const std::optional<EnvironmentCommit> from_environment =
      args.sha ? std::nullopt : current_commit();
  // current_commit is consulted only when --sha is absent. When neither gives a commit, the
  // literal "HEAD" is passed on as the commit.
  const std::string commit =
      args.sha.value_or(from_environment ? from_environment->sha : std::string("HEAD"));
  BaselineSaveOptions options;
  options.expected_tasks = args.expected_tasks;
  options.store = store_options_from_args(args.store);
  options.provenance = BaselineProvenance{args.strategy, read_env_nonempty("GITHUB_EVENT_NAME"),
                                          read_env_nonempty("GITHUB_REF"), ci_run_url()};
  // Reaching this point with a status file means its guard passed, so the record is marked
  // complete.
  if (args.status_file) options.complete = true;
  // The name of the environment variable the commit came from is stored with the save options.
  if (from_environment) options.commit_variable = from_environment->variable;
  const auto saved = save_baseline(trials, commit, options);
  if (!saved) {
    report_store_failure(context, saved.error());
    return 1;
  }
  print_line(style_text(fmt::format("✔ Saved {} trials as baseline for {} → {}:{}{}", trials.size(),
                                    short_sha(saved->record.sha), visible_text(args.store.branch),
                                    saved->path, replaced_note(*saved)),
                        Style::Green));
  return 0;
}

// An empty list is not a failure: it prints a grey notice naming the suite and branch, and exits
// 0.
int run_baseline_list(const BaselineListArgs& args) {
  const auto commits = list_baselines(store_options_from_args(args.store));
  if (!commits) {
    report_store_failure("Baseline list failed", commits.error());
    return 1;
  }
  if (commits->empty()) {
    print_line(
        style_text(fmt::format("No baselines for suite \"{}\" on {}.",
                               visible_text(args.store.suite), visible_text(args.store.branch)),
                   Style::Grey));
    return 0;
  }
  for (const std::string& commit : *commits) print_line(commit);
  return 0;
}

int run_baseline_show(const BaselineShowArgs& args) {
  const auto record =
      resolve_baseline_reference(args.reference, store_options_from_args(args.store));
  if (!record) {
    report_store_failure("Baseline show failed", record.error());
    return 1;
  }
  // --json prints the stored document as JSON instead of the recomputed summary.
  if (args.json) {
    print_json_document(to_json_text(record->document, true));
    return 0;
  }
  print_record_summary(*record);
  return 0;
}

// The first reference is the baseline and the second the candidate; run_paired_comparison receives
// them in candidate, baseline order. Both references are resolved before either is filtered, so a
// bad second reference fails before any config selection.
int run_baseline_diff(const BaselineDiffArgs& args) {
  constexpr std::string_view context = "Baseline diff failed";
  const StoreOptions options = store_options_from_args(args.store);
  const auto first = resolve_baseline_reference(args.sha_a, options);
  if (!first) {
    report_store_failure(context, first.error());
    return 1;
  }
  const auto second = resolve_baseline_reference(args.sha_b, options);
  if (!second) {
    report_store_failure(context, second.error());
    return 1;
  }
  const auto baseline =
      select_config_trials(first->trials, args.config, std::nullopt, "first baseline");
  // select_config_trials yields its own exit code on failure, and that code is returned unchanged.
  if (!baseline) return baseline.error();
  const auto candidate =
      select_config_trials(second->trials, args.config, std::nullopt, "second baseline");
  if (!candidate) return candidate.error();

  PairedComparisonOptions comparison;
  comparison.accuracy_margin = args.accuracy_margin;
  comparison.cost_margin = args.cost_margin;
  const auto result = run_paired_comparison(*candidate, *baseline, comparison);
  if (!result) {
    report_store_failure(context, result.error());
    return 1;
  }
  // The report is labelled with the first record's short sha and suite, the side used as the
  // baseline.
  print_paired_comparison(
      *result, fmt::format("{} [{}]", short_sha(first->sha), visible_text(first->suite)));
  return 0;
}

// Matches each BaselineCommand alternative by its decayed type to exactly one handler, and returns
// that handler's exit code.
int run_baseline_command(const BaselineArgs& args) {
  return std::visit(
      [](const auto& command) -> int {
        using Command = std::decay_t<decltype(command)>;
        if constexpr (std::is_same_v<Command, BaselineSaveArgs>) return run_baseline_save(command);
        if constexpr (std::is_same_v<Command, BaselineFetchArgs>)
          return run_baseline_fetch(command);
        if constexpr (std::is_same_v<Command, BaselinePromoteArgs>) {
          return run_baseline_promote(command);
        }
        if constexpr (std::is_same_v<Command, BaselinePinArgs>) return run_baseline_pin(command);
        if constexpr (std::is_same_v<Command, BaselineListArgs>) return run_baseline_list(command);
        if constexpr (std::is_same_v<Command, BaselinePruneArgs>)
          return run_baseline_prune(command);
        if constexpr (std::is_same_v<Command, BaselineShowArgs>) return run_baseline_show(command);
        if constexpr (std::is_same_v<Command, BaselineDiffArgs>) return run_baseline_diff(command);
      },
      args.command);
}

}  // namespace korvex
