// The `watch` command: follows an evaluation's JSON Lines results, decides
// trial by trial whether the run can stop early, stops a wrapped command and
// everything it started with SIGTERM to its process group (SIGKILL after a
// grace period), passes on the signals that ask it to end, and leaves the
// status file.

#include <time.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "analysis/early_stop.h"
#include "ci/watch_status.h"
#include "commands/load_reporting.h"
#include "records/child_process.h"
#include "commands/watch/watch.h"
#include "commands/watch/watch_loop.h"
#include "importers/input_files.h"
#include "records/console.h"
#include "records/os_error.h"
#include "records/signal_catcher.h"
#include "records/visible_text.h"

namespace korvex {
namespace {

// The real command: a child process, the sleep between polls (cut short by a
// signal that asks `watch` to end), and those signals passed on.
class SpawnedCommand final : public WatchedCommand {
 public:
  SpawnedCommand(ChildProcess& child, SignalCatcher& signals) : child_(child), signals_(signals) {}

  ChildPoll poll() override { return child_.poll(); }

  void pause(std::chrono::milliseconds interval) override {
    if (signals_.pending()) return;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(interval);
    timespec remaining{static_cast<time_t>(seconds.count()),
                       static_cast<long>((interval - seconds).count() * 1000000)};
    while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR && !signals_.pending()) {
    }
  }

  void terminate() override { child_.terminate(); }
  int take_signal() override { return signals_.take(); }
  void pass_on(int signal) override { child_.send(signal); }
  void kill() override { child_.send(SIGKILL); }
  bool group_running() override { return child_.group_running(); }

 private:
  ChildProcess& child_;
  SignalCatcher& signals_;
};

// The message may quote words from the command line or the reference results.
void report_error(const std::string& message) {
  print_error_line(style_text(fmt::format("Error: {}", visible_text(message)), Style::Red));
}

EarlyStopSettings early_stop_settings(const WatchArgs& args) {
  EarlyStopSettings settings;
  settings.alpha = args.alpha;
  settings.min_paired_tasks = args.min_tasks;
  settings.total_tasks = args.total_tasks;
  settings.min_success_rate = args.min_acc;
  settings.max_cost_per_success_usd = args.max_cost_per_success;
  settings.max_spend_usd = args.max_spend;
  settings.candidate_config_id = args.config;
  settings.baseline_config_id = args.baseline_config;
  settings.stop_when_better = args.stop_when_better;
  return settings;
}

// Writes the status file; a failure is reported in red and changes nothing else.
void write_status(const WatchArgs& args, const EarlyStopDecision& decision, bool command_completed,
                  int exit_status) {
  const auto written = write_watch_status(
      args.status_file, decision.action, decision.candidate_trials, command_completed, exit_status);
  if (!written) print_error_line(style_text(visible_text(written.error()), Style::Red));
}

int read_once(const WatchArgs& args, WatchState& state) {
  read_new_results(state, false);
  print_watch_decision(state.decision, args.json);
  write_status(args, state.decision, false, 0);
  return is_shortfall_stop(state.decision.action) ? 3 : 0;
}

int follow(const WatchArgs& args, WatchState& state) {
  // From the start of the command to the status file, a signal that asks
  // `watch` to end is passed on to the command instead, which is then waited
  // for: dying at once would leave it running, and spending, unwatched.
  SignalCatcher signals;
  // Under --json standard output holds the decision document alone, so what
  // the command prints goes to standard error.
  auto child = ChildProcess::spawn(
      args.command, args.json ? ChildOutput::ToStandardError : ChildOutput::Inherit);
  if (!child) {
    write_status(args, state.decision, false, 0);
    print_error_line(style_text(fmt::format("Failed to start \"{}\": {}", visible_text(args.command.front()),
                                            os_error_text(child.error())),
                                Style::Red));
    return 1;
  }
  SpawnedCommand command(*child, signals);
  const FollowOutcome outcome = follow_command(state, command, poll_interval(args.interval));
  const bool command_completed =
      outcome.exited_normally && !outcome.terminated && outcome.interrupted_by == 0;
  // "Keep evaluating" is no advice once the evaluation is over.
  if (command_completed && state.decision.action == EarlyStopAction::Continue) {
    state.decision.message =
        "The evaluation ended before a decision: no significant difference was found.";
  }
  print_watch_decision(state.decision, args.json);
  write_status(args, state.decision, command_completed, outcome.exit_status);
  return followed_exit_code(state.decision.action, outcome);
}

}  // namespace

int run_watch_command(const WatchArgs& args) {
  if (!args.reference && !args.min_acc && !args.max_cost_per_success && !args.max_spend) {
    report_error(
        "Pass --reference and/or a threshold: --min-acc, --max-cost-per-success, "
        "--max-spend.");
    return 1;
  }
  std::vector<EvalTrial> reference;
  if (args.reference) {
    EvalLoadResult loaded =
        load_eval_file_reporting_warnings(*args.reference, args.reference_format);
    if (!loaded) {
      if (!report_discovery_failure(loaded.error())) report_error(loaded.error().message);
      return 1;
    }
    reference = std::move(*loaded);
  }
  auto monitor = create_early_stop_monitor(reference, early_stop_settings(args));
  if (!monitor) {
    report_error(monitor.error());
    return 1;
  }

  WatchState state{FileTail{args.results, {}, 0}, args.format, std::move(*monitor), {}};
  state.decision = current_early_stop_decision(state.monitor);
  return args.command.empty() ? read_once(args, state) : follow(args, state);
}

}  // namespace korvex
