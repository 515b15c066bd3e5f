// The `watch` command: follows an evaluation's JSON Lines results, decides
// trial by trial whether the run can stop early, stops a wrapped command and
// everything it started with SIGTERM to its process group (SIGKILL after a
// grace period), passes on the signals that ask it to end, lends the command
// the terminal it runs in, and leaves the status file.

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "analysis/early_stop.h"
#include "ci/watch_status.h"
#include "commands/load_reporting.h"
#include "commands/watch/watch.h"
#include "commands/watch/watch_loop.h"
#include "importers/input_files.h"
#include "importers/unreadable_text.h"
#include "records/visible_text.h"
#include "system/cancellation.h"
#include "system/child_process.h"
#include "system/console.h"
#include "system/file_io.h"
#include "system/os_error.h"
#include "system/signal_catcher.h"
#include "system/terminal_foreground.h"

namespace korvex {
namespace {

// The real command: a child process, the sleep between polls (cut short by a
// signal that asks `watch` to end), and those signals passed on.
//
// In a terminal, the command's group holds the terminal's foreground while it
// runs (it took it at its start when `watch` held it), as under a shell's job
// control. A command that stops is given no keys it cannot act on: `watch`
// takes the terminal back. When the terminal stopped it (Ctrl-Z, or reading
// or setting the terminal from the background), `watch` stops its own group
// by the same signal, as the terminal would have stopped the whole job
// without `watch`; once continued (the shell's `fg` or `bg`), it lends the
// terminal again when it holds it and lets the command run on. A command
// stopped by anything else (SIGSTOP) stays stopped until someone continues
// it; meanwhile the terminal's keys reach `watch`, which passes them on.
class SpawnedCommand final : public WatchedCommand {
 public:
  SpawnedCommand(ChildProcess& child, SignalCatcher& signals, TerminalForeground& terminal)
      : child_(child), signals_(signals), terminal_(terminal) {}

  // A command that runs gets the terminal again whenever `watch` finds it
  // has it: after Ctrl-Z, `bg` and `fg`, the shell hands the terminal to
  // `watch`'s group, not to the command's.
  ChildPoll poll() override {
    const ChildPoll poll = child_.poll();
    if (poll.state == ChildPoll::State::Running && !stopped_) terminal_.lend_again();
    return poll;
  }

  void stopped(int signal) override {
    stopped_ = true;
    const bool terminal_stop = signal == SIGTSTP || signal == SIGTTIN || signal == SIGTTOU;
    // A command that stopped on reading or setting the terminal while
    // `watch` holds it (it was about to lend it again) just gets it.
    if (terminal_stop && signal != SIGTSTP && terminal_.ours()) {
      resume_with_terminal();
      return;
    }
    terminal_.take_back(TerminalForeground::Modes::Own);
    if (!terminal_.present() || !terminal_stop) return;
    // Returns once this process runs again; at once when its group cannot be
    // stopped (an orphaned group) or the host ignores the signal.
    ::kill(0, signal);
    resume_with_terminal();
  }

  void continued() override {
    stopped_ = false;
    terminal_.lend_again();
  }

  void pause(std::chrono::milliseconds interval) override { signals_.sleep(interval); }

  void terminate() override { child_.terminate(); }
  int take_signal() override { return signals_.take(); }
  void pass_on(int signal) override { child_.send(signal); }
  void kill() override { child_.send(SIGKILL); }
  bool group_running() override { return child_.group_running(); }

 private:
  void resume_with_terminal() {
    terminal_.lend_again();
    child_.resume();
    stopped_ = false;
  }

  ChildProcess& child_;
  SignalCatcher& signals_;
  TerminalForeground& terminal_;
  bool stopped_ = false;
};

// "SIGKILL" for 9: the name a shell's `kill -l` shows, with its prefix.
std::string signal_name(int signal) {
  const char* name = ::sigabbrev_np(signal);
  return name == nullptr ? "unknown" : fmt::format("SIG{}", name);
}

// "Keep evaluating" is no advice once the evaluation is over: a decision
// still CONTINUE says how the evaluation ended instead.
void say_how_it_ended(EarlyStopDecision& decision, bool command_completed, int ended_by_signal) {
  if (command_completed) {
    decision.message =
        "The evaluation ended before a decision: no significant difference was found.";
  } else if (ended_by_signal != 0) {
    decision.message = fmt::format("The evaluation was ended by signal {} ({}) before a decision.",
                                   ended_by_signal, signal_name(ended_by_signal));
  }
}

// The message shows every word it quotes from outside through visible_text
// already: quoted where the message was made, or the whole message where it
// comes raw from the analysis layer.
void report_error(const std::string& message) {
  print_error_line(style_text(fmt::format("Error: {}", message), Style::Red));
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
  if (!written) print_error_line(style_text(written.error(), Style::Red));
}

// Why the results file cannot be judged as it stands, or nothing when it can
// be read. It is opened as read_new_results opens it (a FIFO cannot hang the
// open), so that what passes here is what the reading finds.
std::optional<std::string> unreadable_results(const std::string& path) {
  const std::expected<int, int> opened = open_for_reading(path, O_NONBLOCK);
  if (!opened) {
    if (opened.error() == ENOENT) {
      return fmt::format(
          "Results file not found: {}. Check the path, or give the evaluation command after "
          "-- to follow a run that has not written its results yet.",
          visible_text(path));
    }
    return fmt::format("Could not read results file {}: {}", visible_text(path),
                       os_error_text(opened.error()));
  }
  struct stat info{};
  const bool directory = ::fstat(*opened, &info) == 0 && S_ISDIR(info.st_mode);
  ::close(*opened);
  if (directory) {
    return fmt::format("Results file {} is a directory: give the JSONL file the evaluation writes.",
                       visible_text(path));
  }
  return std::nullopt;
}

// The refusal of a regular results file that is no text export (an archive, a
// binary file, bytes that are not UTF-8), which explains why it gave no trial.
std::optional<std::string> results_file_refusal(const std::string& path) {
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const auto bytes = read_file_bytes(path);
  if (!bytes) return std::nullopt;
  return unreadable_file_message(path, *bytes);
}

// Judges the results file once, as it stands: a file that cannot be read, or
// that holds no trial, is no evaluation to decide about.
int read_once(const WatchArgs& args, WatchState& state) {
  std::optional<std::string> problem = unreadable_results(args.results);
  if (!problem) {
    read_new_results(state, false);
    problem = state.refusal;
  }
  if (!problem && state.trials_read == 0) {
    problem = results_file_refusal(args.results);
    if (!problem) {
      problem = fmt::format(
          "No trial in results file {}: nothing to decide yet (one trial per complete line).",
          visible_text(args.results));
    }
  }
  if (problem) {
    report_error(*problem);
    return 1;
  }
  // The decision is printed and its status written together, or neither.
  throw_if_cancelled();
  print_watch_decision(state.decision, args.json);
  write_status(args, state.decision, false, 0);
  return is_shortfall_stop(state.decision.action) ? 3 : 0;
}

// A command that a key of the terminal ended (Ctrl-C, Ctrl-\) while it held
// the terminal: the signal that ended it, else 0. Without `watch` the
// terminal would have sent it to the caller's whole job.
int ended_by_terminal_key(const FollowOutcome& outcome, bool held_terminal) {
  const int signal = outcome.ended_by_signal;
  return held_terminal && (signal == SIGINT || signal == SIGQUIT) ? signal : 0;
}

int follow(const WatchArgs& args, WatchState& state) {
  // From here to the status file, a signal that asks `watch` to end is
  // passed on to the command instead, which is then waited for: dying at
  // once would leave it running, and spending, unwatched.
  SignalCatcher signals;
  // A signal that came while the reference was read, or before the catcher,
  // starts no command.
  throw_if_cancelled();
  if (signals.pending()) return 128 + signals.take();
  TerminalForeground terminal = TerminalForeground::of_this_process();
  // Under --json standard output holds the decision document alone, so what
  // the command prints goes to standard error.
  const ChildOutput output = args.json ? ChildOutput::ToStandardError : ChildOutput::Inherit;
  const int lent_terminal = terminal.fd_to_lend();
  auto child = ChildProcess::spawn(args.command, output, lent_terminal);
  if (!child) {
    if (lent_terminal >= 0) terminal.take_back_from_failed_start();
    write_status(args, state.decision, false, 0);
    print_error_line(
        style_text(fmt::format("Failed to start \"{}\": {}", visible_text(args.command.front()),
                               os_error_text(child.error())),
                   Style::Red));
    return 1;
  }
  terminal.borrower(child->pid());
  SpawnedCommand command(*child, signals, terminal);
  FollowOutcome outcome;
  {
    // The signals that come are the command's to act on: reading its results
    // goes on until it has ended.
    const CancellationHold hold;
    outcome = follow_command(state, command, poll_interval(args.interval));
  }
  const int terminal_key = ended_by_terminal_key(outcome, terminal.held_by_borrower());
  if (outcome.interrupted_by == 0) outcome.interrupted_by = terminal_key;
  const bool command_completed =
      outcome.exited_normally && !outcome.terminated && outcome.interrupted_by == 0;
  terminal.take_back(command_completed ? TerminalForeground::Modes::Borrowers
                                       : TerminalForeground::Modes::Own);
  // A refused trial leaves no decision to print: the run is reported as not complete, and
  // `watch` fails as `analyze` fails on the same file.
  if (state.refusal) {
    write_status(args, state.decision, false, outcome.exit_status);
    report_error(*state.refusal);
    return 1;
  }
  if (state.decision.action == EarlyStopAction::Continue) {
    say_how_it_ended(state.decision, command_completed, outcome.ended_by_signal);
  }
  if (state.tail.offset == 0 && !path_exists(args.results)) {
    print_error_line(style_text(
        fmt::format(
            "Warning: The results file {} never appeared: the command wrote no results there.",
            visible_text(args.results)),
        Style::Yellow));
  }
  print_watch_decision(state.decision, args.json);
  write_status(args, state.decision, command_completed, outcome.exit_status);
  // Ends `watch` and its caller as the key would have without `watch`: the
  // caller's group gets the signal (a Python host its KeyboardInterrupt), and
  // the `korvex` program dies of it once cleaned up, so that a calling shell
  // that waits for it stops its script.
  if (terminal_key != 0) {
    ::kill(0, terminal_key);
    end_as_if_signalled(terminal_key);
  }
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
    // Its messages are data, quoting configuration ids as they are.
    report_error(visible_text(monitor.error()));
    return 1;
  }

  WatchState state{FileTail{args.results, {}, 0}, args.format, std::move(*monitor), {}};
  state.decision = current_early_stop_decision(state.monitor);
  return args.command.empty() ? read_once(args, state) : follow(args, state);
}

}  // namespace korvex
