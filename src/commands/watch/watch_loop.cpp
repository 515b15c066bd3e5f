#include "commands/watch/watch_loop.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "analysis/config_metrics.h"
#include "commands/watch/watch.h"
#include "importers/input_files.h"
#include "importers/unreadable_text.h"
#include "records/json_text.h"
#include "records/json_writer.h"
#include "records/number_text.h"
#include "records/text_width.h"
#include "records/trial.h"
#include "records/visible_text.h"
#include "system/console.h"
#include "system/file_io.h"

namespace korvex {
namespace {

// Gives the monitor the trials read since the last look.
void observe_new_trials(WatchState& state) {
  FollowedLines::Update update = state.lines.take();
  if (update.restart) {
    // A stopped monitor keeps its decision; trials read again cannot undo it.
    if (state.monitor.frozen_decision) return;
    state.monitor = state.initial_monitor;
    state.decision = current_early_stop_decision(state.monitor);
    state.trials_read = 0;
  }
  for (const EvalTrial& trial : update.trials) {
    ++state.trials_read;
    // A cost or token count with no sound meaning would decide the run on a figure that means
    // nothing; a decision already taken no longer looks at trials.
    if (!state.monitor.frozen_decision) {
      if (auto refused = non_finite_trial_refusal(trial, state.trials_read)) {
        state.refusal = file_warning(state.tail.path, *refused);
        return;
      }
    }
    state.decision = observe_trial(state.monitor, trial);
  }
}

// The refusal of the file once the bytes up to its last complete line (all of
// them with `final`) are not UTF-8 text, as analyze refuses the whole file;
// the bytes found sound are not looked at again.
std::optional<std::string> not_text_refusal(WatchState& state, bool final) {
  const std::string_view pending = state.tail.pending;
  const std::uint64_t base = state.tail.offset - pending.size();
  const std::size_t line_end = final ? pending.size() : pending.rfind('\n') + 1;
  if (line_end == 0 || base + line_end <= state.text_checked) return std::nullopt;
  const std::size_t from = static_cast<std::size_t>(state.text_checked - base);
  const std::string_view added = pending.substr(from, line_end - from);
  // The start of the file is judged as analyze judges it: its marks and
  // signatures first.
  if (state.text_checked == 0) {
    if (auto refusal = unreadable_file_message(state.tail.path, added)) return refusal;
  } else if (std::memchr(added.data(), '\0', added.size()) != nullptr ||
             detail::first_ill_formed_utf8(added)) {
    // The bytes before were sound, so the whole file up to here names the
    // first fault and its offset in the file.
    const auto bytes = read_file_bytes(state.tail.path);
    const std::string_view so_far =
        bytes ? std::string_view(*bytes).substr(0, base + line_end) : added;
    if (auto refusal = unreadable_file_message(state.tail.path, so_far)) return refusal;
  }
  state.text_checked = base + line_end;
  return std::nullopt;
}

std::string percent(double rate) {
  return to_fixed(rate * 100, 1);
}

std::string heading_line(const EarlyStopDecision& decision, const Painter& paint) {
  const bool continuing = decision.action == EarlyStopAction::Continue;
  const std::string_view heading = continuing ? "✔ No early stop" : "⏹ STOPPED EARLY";
  const Style tone = is_shortfall_stop(decision.action) ? Style::Red : Style::Green;
  return paint(fmt::format("\n{} — {}", paint(heading, tone), to_text(decision.action)),
               Style::Bold);
}

std::string figures_line(const EarlyStopDecision& decision) {
  const double cost_per_success = decision.candidate_cost_per_success_usd;
  const std::string cost_text = cost_per_success_text(cost_per_success);
  return fmt::format("- Trials evaluated: {} · success {}% · cost/success {} · spend ${}",
                     decision.candidate_trials, percent(decision.candidate_success_rate), cost_text,
                     to_fixed(decision.candidate_spend_usd, 4));
}

std::string threshold_line(const ThresholdCheck& check) {
  const std::string label = check.kind == ThresholdKind::MinAccuracy
                                ? fmt::format("min accuracy {}%", percent(check.limit))
                                : fmt::format("max cost/success ${}", to_fixed(check.limit, 4));
  return fmt::format("  {}: evidence of breach {} (stop at {})", label,
                     to_fixed(check.bayes_factor, 1), to_fixed(check.threshold, 0));
}

std::string comparison_line(const ReferenceComparison& comparison) {
  return fmt::format("  vs {}: {}% vs {}% on {} tasks, evidence worse {} / better {} (stop at {})",
                     visible_text(comparison.reference), percent(comparison.candidate_success_rate),
                     percent(comparison.reference_success_rate), comparison.paired_tasks,
                     to_fixed(comparison.bayes_factor_worse, 1),
                     to_fixed(comparison.bayes_factor_better, 1),
                     to_fixed(comparison.threshold, 0));
}

// Once a stop has gone out, the command and its group usually go at once: a
// short pause between looks, so that neither their end nor the end of the
// grace period waits for a long polling interval.
constexpr std::chrono::milliseconds kStoppedPause{50};

// The grace period of a stopped command: from the first stop that went out,
// until SIGKILL.
class StopClock {
 public:
  explicit StopClock(WatchedCommand& command) : command_(command) {}

  bool started() const { return started_at_.has_value(); }
  void start() {
    if (!started_at_) started_at_ = command_.now();
  }

  // SIGKILL to the group once the grace period is over; true when it has
  // gone out (now or before).
  bool kill_when_due(FollowOutcome& outcome) {
    if (!outcome.killed && started_at_ && command_.now() - *started_at_ >= kStopGracePeriod) {
      command_.kill();
      outcome.killed = true;
      killed_at_ = command_.now();
    }
    return outcome.killed;
  }

  // Whether the processes that SIGKILL ended have had long enough to go (one
  // in uninterruptible sleep may take longer: it is not waited for).
  bool kill_overdue() const {
    constexpr std::chrono::seconds kKillWait{2};
    return killed_at_ && command_.now() - *killed_at_ >= kKillWait;
  }

 private:
  WatchedCommand& command_;
  std::optional<std::chrono::steady_clock::time_point> started_at_;
  std::optional<std::chrono::steady_clock::time_point> killed_at_;
};

void pass_on_signals(WatchedCommand& command, StopClock& stop, FollowOutcome& outcome) {
  while (const int signal = command.take_signal()) {
    command.pass_on(signal);
    // The first signal decides the exit code, as for the other commands.
    if (outcome.interrupted_by == 0) outcome.interrupted_by = signal;
    stop.start();
  }
}

// After a stopped command has ended: waits for what it started in its group
// to end too, until the grace period is over, then kills what is left.
void wait_for_group(WatchedCommand& command, StopClock& stop, std::chrono::milliseconds interval,
                    FollowOutcome& outcome) {
  while (command.group_running()) {
    if (stop.kill_when_due(outcome) && stop.kill_overdue()) return;
    command.pause(std::min(interval, kStoppedPause));
    pass_on_signals(command, stop, outcome);
  }
}

}  // namespace

void read_new_results(WatchState& state, bool final) {
  if (state.refusal) return;
  read_appended_bytes(state.tail);
  if (auto refusal = not_text_refusal(state, final)) {
    state.refusal = std::move(refusal);
    return;
  }
  take_each_line(state.tail, final, [&](std::string_view line) { state.lines.add_line(line); });
  observe_new_trials(state);
}

std::chrono::milliseconds poll_interval(std::uint64_t interval_ms) {
  return std::chrono::milliseconds(std::clamp(interval_ms, kMinimumIntervalMs, kMaximumIntervalMs));
}

FollowOutcome follow_command(WatchState& state, WatchedCommand& command,
                             std::chrono::milliseconds interval) {
  FollowOutcome outcome;
  StopClock stop(command);
  while (true) {
    const ChildPoll poll = command.poll();
    if (poll.state == ChildPoll::State::Stopped) {
      command.stopped(poll.signal);
    } else if (poll.state == ChildPoll::State::Continued) {
      command.continued();
    } else if (poll.state != ChildPoll::State::Running) {
      read_new_results(state, true);
      outcome.exited_normally = poll.state == ChildPoll::State::Exited;
      outcome.exit_status = outcome.exited_normally ? poll.exit_status : 0;
      if (poll.state == ChildPoll::State::Signaled) outcome.ended_by_signal = poll.signal;
      if (stop.started()) wait_for_group(command, stop, interval, outcome);
      return outcome;
    }
    command.pause(stop.started() ? std::min(interval, kStoppedPause) : interval);
    pass_on_signals(command, stop, outcome);
    read_new_results(state, false);
    const bool decided = state.decision.action != EarlyStopAction::Continue || state.refusal;
    if (decided && !outcome.terminated) {
      command.terminate();
      outcome.terminated = true;
      stop.start();
    }
    stop.kill_when_due(outcome);
  }
}

bool is_shortfall_stop(EarlyStopAction action) {
  switch (action) {
    case EarlyStopAction::StopBudgetExceeded:
    case EarlyStopAction::StopBelowMinAccuracy:
    case EarlyStopAction::StopAboveMaxCostPerSuccess:
    case EarlyStopAction::StopWorseThanBaseline:
    case EarlyStopAction::StopDominatedByCheaper:
      return true;
    case EarlyStopAction::Continue:
    case EarlyStopAction::StopBetterThanBaseline:
      return false;
  }
  return false;
}

int followed_exit_code(EarlyStopAction action, const FollowOutcome& outcome) {
  if (outcome.interrupted_by != 0) return 128 + outcome.interrupted_by;
  if (is_shortfall_stop(action)) return 3;
  if (outcome.terminated || action != EarlyStopAction::Continue) return 0;
  return outcome.exited_normally ? outcome.exit_status : 1;
}

std::vector<std::string> render_watch_decision(const EarlyStopDecision& decision,
                                               const Painter& paint) {
  std::vector<std::string> lines;
  lines.push_back(heading_line(decision, paint));
  // The message quotes configuration ids from the reference results.
  lines.push_back(visible_text(decision.message));
  lines.push_back(figures_line(decision));
  if (decision.action != EarlyStopAction::Continue && decision.estimated_savings_usd) {
    lines.push_back(paint(
        fmt::format("- Estimated spend avoided: ${}", to_fixed(*decision.estimated_savings_usd, 4)),
        Style::Green));
  }
  for (const ThresholdCheck& check : decision.thresholds) {
    lines.push_back(paint(threshold_line(check), Style::Grey));
  }
  for (const ReferenceComparison& comparison : decision.comparisons) {
    lines.push_back(paint(comparison_line(comparison), Style::Grey));
  }
  return lines;
}

void print_watch_decision(const EarlyStopDecision& decision, bool json) {
  if (json) {
    print_json_document(to_json_text(early_stop_decision_to_json(decision), true));
    return;
  }
  print_report_lines(render_watch_decision(decision, Painter{use_color()}));
}

}  // namespace korvex
