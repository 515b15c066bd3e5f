// The baseline save of `korvex ci --save-baseline`: after a passing gate, and when the event and
// strategy allow it, the candidate trials become the baseline of the commit under test.

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "baseline/baseline_record.h"
#include "baseline/save_guards.h"
#include "ci/baseline_save_plan.h"
#include "ci/ci_environment.h"
#include "ci/ci_event.h"
#include "ci/watch_status.h"
#include "commands/ci/ci_annotations.h"
#include "commands/ci/ci_run.h"
#include "records/visible_text.h"
#include "system/console.h"
#include "system/environment.h"

namespace korvex {
namespace {

// Fills the provenance kept with a saved baseline. The strategy name is set only when
// --baseline-strategy was given. The event is the CI event name passed in, the ref is resolved
// from a non-empty GITHUB_REF, and the run URL comes from the CI environment.
BaselineProvenance ci_provenance(const CiArgs& args, const std::string& event) {
  BaselineProvenance provenance;
  if (args.baseline_strategy) {
    provenance.strategy = std::string(baseline_strategy_name(*args.baseline_strategy));
  }
  provenance.event = event;
  provenance.ref = resolve_ref_name(read_env_nonempty("GITHUB_REF"));
  provenance.run_url = ci_run_url();
  return provenance;
}

}  // namespace

BaselineSaveOutcome run_ci_baseline_save(const CiArgs& args, bool passed,
                                         const std::vector<EvalTrial>& candidate,
                                         const boost::json::value& event) {
  const std::optional<EnvironmentCommit> run_commit = current_commit();
  const std::string commit = run_commit ? run_commit->sha : std::string("HEAD");
  const std::string ci_event = detect_ci_event();
  const BaselineSavePlan plan = plan_baseline_save(ci_event, commit, change_head_sha(event),
                                                   args.baseline_suite, args.baseline_strategy);
  // A failed gate is checked before the plan's verdict, so its message wins even when the plan
  // would also refuse. Both refusals return a default outcome (not fatal, not landed, no pending
  // error), so the exit code stays the gate's.
  if (!passed) {
    print_line("Not saving a baseline: the gate failed.");
    return {};
  }
  if (!plan.save) {
    print_line(*plan.message);
    return {};
  }

  SaveGuards guards;
  guards.min_trials = args.min_trials;
  guards.expected_tasks = args.expected_tasks;
  // An unreadable or incomplete status file is the one fatal case here: the error is reported now,
  // and the caller exits 1 at once without writing the report or the comment.
  if (args.status_file) {
    auto complete = read_status_complete(*args.status_file);
    if (!complete) {
      report_gate_error(fmt::format("Baseline not saved: {}", complete.error()));
      BaselineSaveOutcome outcome;
      outcome.fatal = true;
      return outcome;
    }
    guards.status_path = args.status_file;
    guards.status = status_value_from(*complete);
  }

  // A guard refusal and a failed save_baseline both reach the shared block at the end, so they are
  // reported the same way.
  std::optional<std::string> error = check_save_guards(candidate, guards);
  if (!error) {
    BaselineSaveOptions options;
    options.expected_tasks = args.expected_tasks;
    options.store.suite = plan.suite;
    options.provenance = ci_provenance(args, ci_event);
    // complete is set only with a status file, and such a file has already passed
    // read_status_complete above.
    if (args.status_file) options.complete = true;
    // The run's own commit must be the checkout that was evaluated; promote-pr's pending results
    // are keyed by the pull request's head while the checkout may be its merge commit.
    if (run_commit) {
      options.commit_variable = run_commit->variable;
      if (args.baseline_strategy == BaselineStrategy::PromotePr) {
        options.run_commit = run_commit->sha;
      }
    }
    // The record is stored under the plan's sha, which may differ from the checkout's commit, with
    // the suite the plan chose.
    auto saved = save_baseline(candidate, *plan.sha, options);
    if (saved) {
      print_line(
          style_text(fmt::format("✔ Saved {} trials as the baseline for {} (suite \"{}\"){}.",
                                 candidate.size(), short_sha(saved->record.sha), plan.suite,
                                 replaced_note(*saved)),
                     Style::Green));
      BaselineSaveOutcome outcome;
      outcome.landed = true;
      return outcome;
    }
    error = std::move(saved.error());
  }
  // The error is annotated now and also returned as pending_error. The caller then writes the
  // report and the comment, and only afterwards turns it into exit code 1.
  std::string message = fmt::format("Baseline not saved: {}", visible_text(*error));
  annotate_error(message);
  BaselineSaveOutcome outcome;
  outcome.pending_error = std::move(message);
  return outcome;
}

}  // namespace korvex
