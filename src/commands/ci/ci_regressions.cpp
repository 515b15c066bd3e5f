// The regression step of `korvex ci`: the candidate compared with a baseline file, or with the
// nearest saved baseline of the store and the suite's pinned anchor.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "baseline/anchor.h"
#include "ci/ci_environment.h"
#include "commands/ci/ci_run.h"
#include "commands/load_reporting.h"
#include "importers/input_files.h"
#include "system/console.h"

namespace korvex {
namespace {

// One comparison's outcome: the comparison, or the error that ends the run.
using Compared = std::expected<BaselineComparison, std::string>;

// An explicit --baseline wins. Otherwise --baseline-file alone picks File, and with neither there
// is no comparison. For example, --baseline auto together with --baseline-file uses the store and
// ignores the file.
BaselineMode baseline_mode(const CiArgs& args) {
  if (args.baseline) return *args.baseline;
  return args.baseline_file ? BaselineMode::File : BaselineMode::None;
}

// The fields refer to the caller's data without copying it, so an input lives only within one
// run_ci_regressions call.
struct ComparisonInput {
  const CiArgs& args;
  std::span<const EvalTrial> candidate;
  std::span<const std::string> gated_config_ids;
  const std::optional<std::vector<ModelRate>>& rates;
  RatesInForce& in_force;
};

// The reference is repriced with the same rates and as-of date as the candidate, so both sides of
// the comparison share one price basis.
Compared compare(const ComparisonInput& in, std::vector<EvalTrial> reference,
                 std::string_view reprice_label, std::string_view label, double accuracy_margin,
                 double cost_margin) {
  const std::vector<EvalTrial> repriced =
      reprice_with_notice(in.rates, in.args.pricing.as_of, std::move(reference), reprice_label);
  return compare_with_baseline(label, in.candidate, in.gated_config_ids, repriced, accuracy_margin,
                               cost_margin, in.args.baseline_config);
}

std::expected<RegressionOutcome, std::string> compare_with_file(const ComparisonInput& in) {
  // --baseline file without --baseline-file is an error that ends the run; it is not a skipped
  // comparison.
  if (!in.args.baseline_file) return std::unexpected("--baseline file needs --baseline-file.");
  const std::string& path = *in.args.baseline_file;
  EvalLoadResult loaded = load_eval_files_reporting_warnings({path}, InputFormat::Auto,
                                                             TrialSources::Keep, &in.in_force);
  if (!loaded) {
    // Only a Refused load gets its own message here. A Changed load falls through to the general
    // read error, unlike the candidate's load.
    if (loaded.error().stage == LoadError::Stage::Refused) {
      return std::unexpected(fmt::format("Error: {}", loaded.error().message));
    }
    if (report_discovery_failure(loaded.error())) {
      return std::unexpected(fmt::format("Baseline file not found: {}", path));
    }
    return std::unexpected(
        fmt::format("Could not read baseline {}: {}", path, loaded.error().message));
  }
  Compared baseline = compare(in, std::move(*loaded), "the baseline file", "baseline file",
                              in.args.accuracy_margin, in.args.cost_margin);
  if (!baseline) return std::unexpected(std::move(baseline.error()));
  RegressionOutcome outcome;
  outcome.baseline = std::move(*baseline);
  return outcome;
}

std::expected<RegressionOutcome, std::string> compare_with_store(const ComparisonInput& in) {
  AnchorQuery query;
  query.store.suite = in.args.baseline_suite;
  RegressionOutcome outcome;

  // The first query is not pinned and finds the nearest saved baseline of the suite.
  auto nearest = resolve_baseline_anchor(query);
  if (!nearest) {
    return std::unexpected(fmt::format("Could not read the baseline store: {}", nearest.error()));
  }
  // A suite with no saved baseline is not an error. The comparison is skipped, and the anchor is
  // still looked for.
  if (nearest->records.empty()) {
    print_line(
        fmt::format("ℹ️ No saved baseline for suite \"{}\" yet; skipping the baseline comparison.",
                    in.args.baseline_suite));
  } else {
    // The sha of the first record is kept for the baseline-sha output.
    outcome.baseline_sha = nearest->records.front().sha;
    Compared baseline = compare(in, std::move(nearest->trials), "the saved baseline",
                                "saved baseline", in.args.accuracy_margin, in.args.cost_margin);
    if (!baseline) return std::unexpected(std::move(baseline.error()));
    outcome.baseline = std::move(*baseline);
  }

  // The same query is reused with pinned set, so the anchor is looked up in the same suite.
  query.pinned = true;
  auto pinned = resolve_baseline_anchor(query);
  if (!pinned) {
    return std::unexpected(fmt::format("Could not read the pinned baseline: {}", pinned.error()));
  }
  if (pinned->records.empty()) {
    print_line(
        fmt::format("ℹ️ No pinned anchor baseline for suite \"{}\"; skipping the anchor comparison.",
                    in.args.baseline_suite));
    return outcome;
  }
  // The anchor is compared with the fixed anchor margins, not the margins given on the command
  // line.
  Compared anchor = compare(in, std::move(pinned->trials), "the pinned anchor",
                            "pinned anchor baseline", kAnchorAccuracyMargin, kAnchorCostMargin);
  if (!anchor) return std::unexpected(std::move(anchor.error()));
  outcome.anchor = std::move(*anchor);
  return outcome;
}

}  // namespace

std::optional<RegressionOutcome> run_ci_regressions(
    const CiArgs& args, std::span<const EvalTrial> candidate,
    std::span<const std::string> gated_config_ids,
    const std::optional<std::vector<ModelRate>>& rates, RatesInForce& in_force,
    CiFindings& findings) {
  const ComparisonInput in{args, candidate, gated_config_ids, rates, in_force};
  std::expected<RegressionOutcome, std::string> compared;
  // Each branch either returns or sets compared, so compared is read below only after one of them
  // ran.
  switch (baseline_mode(args)) {
    case BaselineMode::None:
      return RegressionOutcome{};
    case BaselineMode::File:
      compared = compare_with_file(in);
      break;
    case BaselineMode::Auto:
      compared = compare_with_store(in);
      break;
  }
  // Any comparison error is reported here, and the empty result makes the caller exit 1.
  if (!compared) {
    report_gate_error(compared.error());
    return std::nullopt;
  }
  RegressionOutcome& outcome = *compared;
  // Each comparison that ran writes its verdict output and adds its findings. The strict setting
  // decides how its results are split between violations and warnings.
  if (outcome.baseline) {
    set_step_output("baseline-verdict", to_text(outcome.baseline->result.verdict));
    record_comparison_findings(
        args.strict, findings.violations, findings.warnings,
        format_finding("baseline **{}**", Untrusted{outcome.baseline->baseline_config}),
        outcome.baseline->result);
  }
  if (outcome.anchor) {
    set_step_output("anchor-verdict", to_text(outcome.anchor->result.verdict));
    record_comparison_findings(args.strict, findings.violations, findings.warnings,
                               format_finding("the pinned anchor baseline"),
                               outcome.anchor->result);
  }
  // baseline-sha is written only under --baseline auto with a saved record, because only
  // compare_with_store sets it.
  if (outcome.baseline_sha) set_step_output("baseline-sha", *outcome.baseline_sha);
  return std::move(outcome);
}

}  // namespace korvex
