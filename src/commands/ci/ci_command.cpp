// The ci command: one CI run gated end to end. Loads and analyses the results, checks the gated
// configurations against the thresholds and the baselines, decides under the gating mode, saves a
// baseline when asked, and reports through step outputs, annotations, the step summary, the
// Markdown report file, the sticky pull-request comment, the console and the exit code.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "analysis/config_choice.h"
#include "analysis/frontier.h"
#include "analysis/pareto_options.h"
#include "ci/ci_environment.h"
#include "ci/ci_event.h"
#include "ci/finding_text.h"
#include "ci/gate_report.h"
#include "ci/gating_mode.h"
#include "ci/pr_comment.h"
#include "ci/report_cut.h"
#include "ci/threshold_check.h"
#include "commands/ci/ci.h"
#include "commands/ci/ci_annotations.h"
#include "commands/ci/ci_run.h"
#include "commands/gating_notes.h"
#include "commands/load_reporting.h"
#include "commands/report_lines.h"
#include "importers/input_files.h"
#include "pricing/catalog.h"
#include "records/number_text.h"
#include "records/visible_text.h"
#include "system/cancellation.h"
#include "system/console.h"
#include "system/environment.h"
#include "system/file_io.h"
#include "system/file_write.h"

namespace korvex {
namespace {

// Appends the text to the step summary, cut so that the summary file, with what earlier commands
// of the step wrote there, stays within GitHub's limit; warns when nothing fits.
void append_to_step_summary(std::string_view text) {
  // The size of the summary file as it is now, including what earlier commands of the step wrote,
  // decides how much of the report still fits.
  const std::uint64_t existing = step_summary_size();
  const std::optional<std::string> fitted = step_summary_report(text, existing);
  // When nothing fits, the summary is left as it is, so the content already there is not pushed
  // past the limit that would drop all of it.
  if (!fitted) {
    annotate_warning(fmt::format(
        "Not adding the report to the step summary: it already holds {} bytes, and GitHub drops "
        "a step's whole summary past {} bytes (1 MiB). Write the report with --report to keep it.",
        existing, kMaxStepSummaryBytes));
    return;
  }
  append_step_summary(*fitted);
}

// Why a fork pull request is not gated, worded for the event: GitHub runs a fork's pull_request
// and review events without the repository's secrets, but pull_request_target with them.
std::string_view fork_skip_message(std::string_view event) {
  // Only pull_request_target gets the wording about the repository's secrets. Every other event
  // gets the message for a run without secrets.
  if (event == "pull_request_target") {
    return "Korvex gate skipped: this is a fork pull request. Under pull_request_target GitHub "
           "runs it with the repository's secrets, but its results come from the fork's code, "
           "which is not gated here. The change is still gated when it reaches the base branch.";
  }
  return "Korvex gate skipped: this is a fork pull request, which GitHub runs without repository "
         "secrets (no baseline credentials). The change is still gated when it reaches the base "
         "branch.";
}

// Skipping a fork exits 0 and sets gate-status to SKIPPED, so a fork pull request never fails the
// check. It returns before the results are loaded.
int skip_fork_pull_request(std::string_view event) {
  const std::string_view message = fork_skip_message(event);
  annotate_notice(message);
  set_step_output("gate-status", "SKIPPED");
  append_to_step_summary(
      fmt::format("## ⚠️ Korvex Gate Skipped (fork pull request)\n\n{}", message));
  return 0;
}

// The plain forms of the findings as the list of an annotation, one finding per line.
std::string finding_list(const std::vector<FindingText>& findings) {
  std::vector<std::string> plain;
  plain.reserve(findings.size());
  for (const FindingText& finding : findings) plain.push_back(finding.plain);
  // The items are joined with "\n- ", and callers put the first "- " in front. For findings A and
  // B this gives "A\n- B", which reads as "- A" and "- B" in the annotation.
  return fmt::format("{}", fmt::join(plain, "\n- "));
}

// These are the Markdown forms, with configuration names in bold, for the rendered report. The
// console and the annotations use the plain forms.
std::vector<std::string> markdown_forms(const std::vector<FindingText>& findings) {
  std::vector<std::string> markdown;
  markdown.reserve(findings.size());
  for (const FindingText& finding : findings) markdown.push_back(finding.markdown);
  return markdown;
}

// The candidate trials, or nothing on an error exit (reported).
std::optional<std::vector<EvalTrial>> load_candidate(const CiArgs& args, RatesInForce& rates) {
  const bool one_file = args.files.size() == 1;
  // Only a saved baseline writes the trials back.
  EvalLoadResult loaded = load_eval_files_reporting_warnings(
      args.files, args.format, args.save_baseline ? TrialSources::Keep : TrialSources::Drop,
      &rates);
  // Refused and Changed loads are reported with their own message before the discovery check. That
  // way they are not mistaken for a missing file.
  if (!loaded && (loaded.error().stage == LoadError::Stage::Refused ||
                  loaded.error().stage == LoadError::Stage::Changed)) {
    report_gate_error(fmt::format("Error: {}", loaded.error().message));
    return std::nullopt;
  }
  // When discovery failed, the message names the single file, or "files" when several were given.
  if (!loaded && report_discovery_failure(loaded.error())) {
    report_gate_error(
        fmt::format("Evaluation file not found: {}", one_file ? args.files.front() : "files"));
    return std::nullopt;
  }
  if (!loaded) {
    report_gate_error(fmt::format("Could not read {}: {}",
                                  one_file ? args.files.front() : "evaluation files",
                                  loaded.error().message));
    return std::nullopt;
  }
  auto trials = std::move(*loaded);
  // A dataset that loads but holds no trials is an error too, because there is nothing to gate.
  if (trials.empty()) {
    report_gate_error(fmt::format("Evaluation dataset{} yielded 0 trials.",
                                  one_file ? fmt::format(" in {}", args.files.front()) : ""));
    return std::nullopt;
  }
  return trials;
}

std::string sweet_spot_label(const ParetoResult& result) {
  // The caller checks sweet_spot first; it is used here as an index into all_configurations.
  const ModelMetrics& sweet_spot = result.all_configurations[*result.sweet_spot];
  return config_label(sweet_spot.config_name, sweet_spot.config_id);
}

void write_analysis_outputs(const ParetoResult& result) {
  const std::size_t frontier = result.frontier.size();
  set_step_output("frontier-count", fmt::format("{}", frontier));
  // The dominated count is every configuration minus the frontier: for example, 7 configurations
  // with 3 on the frontier give 4.
  set_step_output("dominated-count",
                  fmt::format("{}", result.all_configurations.size() - frontier));
  set_step_output("sweet-spot-config",
                  result.sweet_spot ? sweet_spot_label(result) : std::string());
  // The savings estimate comes from the first SweetSpot recommendation. It is "0" when there is no
  // such recommendation or it carries no estimate.
  const auto sweet_spot =
      std::find_if(result.recommendations.begin(), result.recommendations.end(),
                   [](const Recommendation& r) { return r.type == RecommendationType::SweetSpot; });
  const bool has_estimate =
      sweet_spot != result.recommendations.end() && sweet_spot->estimated_cost_savings_percent;
  set_step_output("cost-savings-estimate",
                  has_estimate ? number_to_text(*sweet_spot->estimated_cost_savings_percent) : "0");
}

void add_threshold_findings(const CiArgs& args, const ModelMetrics& metrics, CiFindings& findings) {
  // The name is wrapped as Untrusted, so format_finding handles it as quoted input rather than as
  // Markdown of its own.
  const Untrusted name{config_label(metrics.config_name, metrics.config_id)};
  const ThresholdCheck check = check_thresholds(metrics, args.min_acc, args.max_cost_per_success);
  if (check.below_min_success_rate) {
    findings.violations.push_back(
        format_finding("**{}** success rate {}% is below the {}% threshold.", name,
                       to_fixed(metrics.success_rate * 100, 1), to_fixed(args.min_acc * 100, 1)));
  }
  // An infinite cost per success means the configuration had no successful task. The message says
  // so instead of printing an infinite amount.
  if (check.above_max_cost_per_success && std::isinf(metrics.cost_per_successful_task_usd)) {
    findings.violations.push_back(
        format_finding("**{}** has no successful task, so its cost per successful task exceeds "
                       "the ${} limit.",
                       name, to_fixed(*args.max_cost_per_success, 4)));
  } else if (check.above_max_cost_per_success) {
    findings.violations.push_back(
        format_finding("**{}** cost per successful task (${}) exceeds the ${} limit.", name,
                       to_fixed(metrics.cost_per_successful_task_usd, 4),
                       to_fixed(*args.max_cost_per_success, 4)));
  }
  // A configuration over the budget is set aside from the frontier by its own cost; its
  // dominated_by holds a marker, not a configuration.
  if (check.dominated && set_aside_over_budget(metrics)) {
    findings.warnings.push_back(
        format_finding("**{}** is over the budget, so it is left off the frontier.", name));
  } else if (check.dominated) {
    // When dominated_by is absent, the list is empty and only the omitted-dominators note shows
    // inside the brackets.
    const std::string dominated_by =
        metrics.dominated_by ? fmt::format("{}", fmt::join(*metrics.dominated_by, ", ")) : "";
    findings.warnings.push_back(format_finding("**{}** is dominated by [{}{}].", name,
                                               Untrusted{dominated_by},
                                               omitted_dominators_note(metrics)));
  }
  // The preliminary warning only informs; like every warning, it never fails the gate.
  if (check.preliminary) {
    findings.warnings.push_back(
        format_finding("**{}** has only {} trial(s): treat its result as preliminary (run at "
                       "least 30 per config).",
                       name, metrics.total_trials));
  }
}

// With mode Off the status is always DISABLED, even when there are violations. Any mode other than
// Off or Informational that has violations reads FAILED.
std::string_view gate_status(GatingMode mode, bool has_violations) {
  if (mode == GatingMode::Off) return "DISABLED";
  if (!has_violations) return "PASSED";
  return mode == GatingMode::Informational ? "INFORMATIONAL_FAILURE" : "FAILED";
}

// The report always goes to the step summary. It is written to a file only with --report, and a
// failed write is only a warning, so the verdict is unchanged.
void write_report(const CiArgs& args, const std::string& report) {
  append_to_step_summary(report);
  if (!args.report) return;
  if (const auto written = replace_file_contents(*args.report, report); !written) {
    annotate_warning(fmt::format("Could not write the report to {}: {}", visible_text(*args.report),
                                 visible_text(written.error())));
  }
}

void post_comment(const CiArgs& args, const boost::json::value& event, const std::string& report) {
  const std::optional<std::uint64_t> number = pull_request_number(event);
  const std::optional<std::string> token = read_env_nonempty("GITHUB_TOKEN");
  // Always posts whatever the event. Auto posts only when both a pull-request number and a token
  // exist. Any other mode returns here without a warning.
  const bool wanted = args.pr_comment == PrCommentMode::Always ||
                      (args.pr_comment == PrCommentMode::Auto && number && token);
  if (!wanted) return;
  // This point is reached without a token or a number only under Always, so the warning names that
  // mode.
  if (!token || !number) {
    annotate_warning(
        "--pr-comment always needs GITHUB_TOKEN, GITHUB_REPOSITORY and a pull_request event.");
    return;
  }
  const std::optional<std::string> repository = read_env_nonempty("GITHUB_REPOSITORY");
  if (!repository) {
    annotate_warning("Could not post the PR comment: GITHUB_REPOSITORY is not set");
    return;
  }
  // A repository that is not of the owner/name form is refused by upsert_pr_comment with its
  // own message, before any request.
  const auto outcome = upsert_pr_comment(*token, *repository, *number, report);
  if (!outcome) {
    annotate_warning(
        fmt::format("Could not post the PR comment: {}", visible_text(outcome.error())));
    return;
  }
  // The printed verb follows what upsert_pr_comment reports: a new comment or an edit of the
  // existing one.
  print_line(fmt::format("{} the Korvex comment on #{}.",
                         *outcome == CommentOutcome::Created ? "Created" : "Updated", *number));
}

std::string gate_label(GatingMode mode, bool has_violations) {
  if (mode == GatingMode::Off) return style_text("DISABLED", Style::Cyan);
  if (!has_violations) return style_text("PASSED", Style::Green);
  return mode == GatingMode::Informational ? style_text("INFORMATIONAL ADVISORY", Style::Yellow)
                                           : style_text("FAILED", Style::Red);
}

// Hard mode with violations returns 1 before a pending save error is looked at. With
// Informational, the violations become a warning and the run goes on. A pending save error then
// turns an otherwise passing run into 1. In Off mode with violations, no branch matches, so the
// result is 0 unless a save failed, and "PASSED" is not printed.
int finish(const GatingModeChoice& gating, const CiFindings& findings,
           const std::optional<std::string>& pending_save_error) {
  const GatingMode mode = gating.mode;
  const bool has_violations = !findings.violations.empty();
  print_line(
      style_text(fmt::format("\nKorvex gate: {}", gate_label(mode, has_violations)), Style::Bold));
  for (const FindingText& violation : findings.violations) {
    print_line(style_text(fmt::format("  ✖ {}", violation.plain), Style::Red));
  }
  for (const FindingText& warning : findings.warnings) {
    print_line(style_text(fmt::format("  ⚠ {}", warning.plain), Style::Yellow));
  }
  if (has_violations && mode == GatingMode::Hard) {
    annotate_error(fmt::format("Korvex gate FAILED:\n- {}", finding_list(findings.violations)));
    return 1;
  }
  if (has_violations && mode == GatingMode::Informational) {
    annotate_warning(fmt::format("Korvex gate ADVISORY (Informational mode - non-blocking):\n- {}",
                                 finding_list(findings.violations)));
    print_line(style_text(fmt::format("\n⚠️ [INFORMATIONAL] Korvex gate checks failed, but "
                                      "exiting 0 (mode: informational, set by {}).",
                                      gating.source),
                          Style::Yellow));
  }
  if (pending_save_error) {
    annotate_error(*pending_save_error);
    return 1;
  }
  if (!has_violations) print_line(style_text("✅ Korvex gate PASSED.", Style::Green));
  return 0;
}

}  // namespace

// The message goes through visible_text, so control and bidirectional characters in quoted input
// show as visible text in the one-line annotation.
void report_gate_error(std::string_view message) {
  set_step_output("gate-status", "FAILED");
  annotate_error(visible_text(message));
}

int run_ci_command(const CiArgs& args) {
  // The step outputs are written together when the run ends, or not at all when a signal ends it
  // at a safe point: a workflow never finds some outputs without the verdict.
  const StepOutputBatch outputs;
  const boost::json::value event = read_ci_event();
  // Fork pull requests are skipped before anything is loaded or priced.
  if (is_fork_pull_request(event)) return skip_fork_pull_request(detect_ci_event());

  // Spans an export leaves unpriced are priced with the rates re-pricing uses.
  RatesInForce in_force(args.pricing.pricing_file);
  std::optional<std::vector<ModelRate>> rates;
  // Without --reprice, rates stays empty. in_force is still handed to the loader and the
  // comparisons, for the spans an export leaves unpriced.
  if (args.pricing.reprice) rates = load_rates_reporting_warnings(in_force);

  std::optional<std::vector<EvalTrial>> loaded = load_candidate(args, in_force);
  if (!loaded) return 1;
  // The repriced candidate is what the analysis, the comparisons and the baseline save all use.
  const std::vector<EvalTrial> candidate =
      reprice_with_notice(rates, args.pricing.as_of, std::move(*loaded), "the candidate run");

  ParetoAnalysisOptions options;
  options.min_success_rate = args.min_acc;
  options.max_cost_per_task_usd = args.max_cost_per_success;
  // The list of dominators kept per configuration is capped at kShownDominators.
  // omitted_dominators_note reports how many were left out.
  options.dominated_by_limit = kShownDominators;
  warn_one_trial_configurations(candidate);
  const ParetoResult result = compute_frontier_analysis(candidate, options);
  print_line(fmt::format("Korvex analyzed {} configurations.", result.all_configurations.size()));
  write_analysis_outputs(result);

  std::vector<const ModelMetrics*> gated;
  if (args.config) {
    // With --config, only the configurations configs_named matches are gated; without it, every
    // configuration is.
    gated = configs_named(std::span(result.all_configurations), *args.config);
  } else {
    for (const ModelMetrics& metrics : result.all_configurations) gated.push_back(&metrics);
  }
  // An empty selection ends the run with exit code 1.
  if (gated.empty()) {
    report_gate_error(fmt::format(
        "Target configuration \"{}\" was not found in the evaluation dataset.", *args.config));
    return 1;
  }

  CiFindings findings;
  for (const ModelMetrics* metrics : gated) add_threshold_findings(args, *metrics, findings);

  std::vector<std::string> gated_ids;
  for (const ModelMetrics* metrics : gated) gated_ids.push_back(metrics->config_id);
  // The comparisons append to the same findings, so has_violations is taken only after this call.
  const std::optional<RegressionOutcome> regressions =
      run_ci_regressions(args, candidate, gated_ids, rates, in_force, findings);
  if (!regressions) return 1;

  const GatingModeChoice gating =
      resolve_reported_gating_mode(args.gating.informational, args.gating.mode);
  const GatingMode mode = gating.mode;
  const bool has_violations = !findings.violations.empty();
  if (mode == GatingMode::Off) annotate_warning(print_gating_off_warning(gating));
  // passed is true in Off mode even with violations, so a baseline can be saved while gating is
  // off. The report's passed value, set below, ignores the mode and shows the checks' own result.
  const bool passed = mode == GatingMode::Off || !has_violations;
  // gate-status is set before the save, so a save error that is fatal or pending does not change
  // it here.
  set_step_output("gate-status", gate_status(mode, has_violations));

  std::optional<std::string> pending_save_error;
  bool landed = false;
  if (args.save_baseline) {
    BaselineSaveOutcome saved = run_ci_baseline_save(args, passed, candidate, event);
    // A fatal save exits 1 at once, with no report or comment.
    if (saved.fatal) return 1;
    landed = saved.landed;
    pending_save_error = std::move(saved.pending_error);
  }
  // The last safe point, unless a baseline has landed: the outputs, the step summary, the report
  // file, the comment and the verdict are all written from here, whatever signal comes.
  if (!landed) throw_if_cancelled();
  const CancellationHold reporting;

  GateReportInput report_input;
  report_input.violations = markdown_forms(findings.violations);
  report_input.warnings = markdown_forms(findings.warnings);
  // A comparison appears in the report only when it ran: a file or saved baseline was found, or a
  // pinned anchor exists.
  if (regressions->baseline) report_input.baseline_comparison = regressions->baseline->result;
  if (regressions->anchor) report_input.anchor_comparison = regressions->anchor->result;
  report_input.min_acc = args.min_acc;
  report_input.passed = !has_violations;
  report_input.gating_mode = mode;
  report_input.gating_source = gating.source;
  // One rendered report feeds the step summary, the report file and the pull-request comment, so
  // all three read the same.
  const std::string report = render_gate_markdown(result, report_input);
  write_report(args, report);
  post_comment(args, event, report);

  // finish is given the pending save error last, so the report and the comment are already out
  // when the save error sets the exit code.
  return finish(gating, findings, pending_save_error);
}

}  // namespace korvex
