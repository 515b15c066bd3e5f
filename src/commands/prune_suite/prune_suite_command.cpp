// The `prune-suite` command: classifies the tasks of evaluation results by
// their signal, writes the retained trials as a smaller dataset, and prints a
// summary or the classification as JSON.

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <boost/json/array.hpp>

#include "analysis/suite_pruning.h"
#include "commands/load_reporting.h"
#include "commands/prune_suite/prune_suite.h"
#include "commands/report_lines.h"
#include "importers/input_files.h"
#include "records/float_json_writer.h"
#include "records/trial.h"
#include "records/visible_text.h"
#include "system/cancellation.h"
#include "system/console.h"
#include "system/file_write.h"

namespace korvex {
namespace {

PruneOptions prune_options(const PruneSuiteArgs& args) {
  PruneOptions options;
  // The four pruning settings come straight from the parsed arguments: min_pass and max_pass bound
  // the pass rate, min_trials sets the fewest trials a task needs, and by_entropy turns on entropy
  // ordering. Both classification paths build their options here, so a new PruneOptions setting
  // needs mapping only once.
  options.min_pass_rate = args.min_pass;
  options.max_pass_rate = args.max_pass;
  options.min_trials_per_task = args.min_trials;
  options.by_entropy = args.by_entropy;
  return options;
}

// The retained trials as the dataset file holds them.
std::string dataset_text(const PruneSuiteResult& result) {
  boost::json::array trials;
  // One JSON value per retained trial, so reserving that count avoids regrowth while the array is
  // filled.
  trials.reserve(result.retained_trials.size());
  for (const EvalTrial& trial : result.retained_trials) trials.push_back(trial_to_json(trial));
  // The trailing newline makes the written dataset end with a newline.
  return to_float_json_text(trials) + "\n";
}

std::vector<std::string> summary_lines(const PruneSuiteResult& result, const PruneSuiteArgs& args,
                                       const Painter& paint) {
  // Both counts are cast to double so the division is not integer division. For example, 12
  // retained of 40 gives 12.0 / 40.0 * 100 = 30.0, shown as "30.0%". With no original tasks the
  // percentage is 0 rather than a division by zero.
  const double retained_percent = result.original_task_count == 0
                                      ? 0.0
                                      : static_cast<double>(result.retained_task_count) /
                                            static_cast<double>(result.original_task_count) * 100;
  std::vector<std::string> lines;
  lines.push_back(
      paint("\n=== Korvex Benchmark Suite Pruning & Entropy Ordering ===", Style::Bold));
  lines.push_back(fmt::format("Total Tasks Evaluated:  {}",
                              paint(std::to_string(result.original_task_count), Style::Bold)));
  lines.push_back(fmt::format("Retained High-Signal:   {} ({:.1f}%)",
                              paint(std::to_string(result.retained_task_count), Style::Green),
                              retained_percent));
  lines.push_back(fmt::format("Pruned Low-Signal:      {} (Too Easy: {}, Too Hard: {})",
                              paint(std::to_string(result.pruned_task_count), Style::Yellow),
                              result.pruned_too_easy_count, result.pruned_too_hard_count));
  lines.push_back(
      fmt::format("Avg Task Entropy:       {:.3f} bits -> {} bits", result.original_avg_entropy,
                  paint(fmt::format("{:.3f}", result.retained_avg_entropy), Style::Bold)));
  lines.push_back(fmt::format(
      "Est. CI Spend/Time Saved: {}",
      paint(fmt::format("{:.1f}%", result.estimated_cost_reduction_percent), Style::Green)));
  // The "Wrote" line and the ordering note appear only when --out was given, that is, only when a
  // dataset file was written.
  if (args.out) {
    lines.push_back(fmt::format("\n{} Wrote {} retained trials across {} tasks to {}",
                                paint("✔", Style::Green), result.retained_trial_count,
                                result.retained_task_count,
                                paint(visible_text(*args.out), Style::Bold)));
    if (args.by_entropy) {
      lines.push_back(
          paint("  (Tasks ordered by descending Shannon entropy for optimal early-stopping)",
                Style::Grey));
    }
  }
  // The empty last entry ends the summary with an empty line.
  lines.emplace_back();
  return lines;
}

}  // namespace

// Loads the files, then stops with 1 on a load failure or 0 on an empty input. It classifies or
// prunes the tasks, writes the dataset under --out, and then prints either the JSON classification
// or the text summary. A failed write returns 1 before anything is printed.
int run_prune_suite_command(const PruneSuiteArgs& args) {
  // Only the pruned dataset writes the trials back.
  EvalLoadResult loaded = load_eval_files_reporting_warnings(
      args.eval_files, args.format, args.out ? TrialSources::Keep : TrialSources::Drop);
  if (!loaded) {
    // When report_discovery_failure has already reported the failure, nothing more is printed;
    // otherwise a generic message is shown with the error text made visible.
    if (report_discovery_failure(loaded.error())) return 1;
    print_error_line(style_text(
        fmt::format("Error loading evaluation files: {}", visible_text(loaded.error().message)),
        Style::Red));
    return 1;
  }
  std::vector<EvalTrial> trials = std::move(*loaded);
  // No trials is a warning, not an error: the exit code is 0 and no --out file is created.
  if (trials.empty()) {
    print_error_line(
        style_text("Warning: No evaluation trials found in input file.", Style::Yellow));
    return 0;
  }

  // The retained trials themselves are needed only for the dataset.
  throw_if_cancelled();
  // Under --out the trials are moved into prune_tasks_taking, which keeps the retained ones for
  // the dataset. Without --out, classify_suite_tasks is given the trials without moving them, and
  // only the classification is needed.
  const PruneSuiteResult result = args.out
                                      ? prune_tasks_taking(std::move(trials), prune_options(args))
                                      : classify_suite_tasks(trials, prune_options(args));
  // The dataset is rendered before the final cancellation check, so a cancellation that arrives
  // during rendering still stops the command before anything is written.
  const std::string dataset = args.out ? dataset_text(result) : std::string();
  // The last safe point: from here the dataset is written and reported, both or neither.
  throw_if_cancelled();
  if (args.out) {
    // The dataset replaces the file's whole contents. On failure the error is reported and neither
    // JSON nor a summary follows.
    const auto written = replace_file_contents(*args.out, dataset);
    if (!written) {
      print_error_line(style_text(fmt::format("Could not write pruned dataset to {}: {}",
                                              visible_text(*args.out), written.error()),
                                  Style::Red));
      return 1;
    }
  }
  // Under --json only the classification document is printed, with no summary lines. It comes
  // after the write, so a failed write produces no JSON.
  if (args.json) {
    print_json_document(to_float_json_text(prune_result_to_json(result)));
    return 0;
  }
  // The Painter is built once from use_color(), so the whole summary is coloured or plain
  // together.
  print_report_lines(summary_lines(result, args, Painter{use_color()}));
  return 0;
}

}  // namespace korvex
