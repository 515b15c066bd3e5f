#include "commands/watch/watch_loop.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "importers/unreadable_text.h"
#include "support/files.h"
#include "support/trials.h"

namespace korvex {
namespace {

using testing::trial;

using State = ChildPoll::State;

std::string trial_line(const std::string& config, int task, bool passed, double cost = 0.01) {
  return fmt::format(
      R"({{"configId":"{}","model":"m","provider":"p","costUsd":{},"passed":{},"taskId":"t{}"}})",
      config, cost, passed ? "true" : "false", task);
}

// `count` lines of one configuration on tasks t<first>..., passing every `pass_every`-th (0:
// none), each with its line feed.
std::string trial_lines(const std::string& config, int first, int count, int pass_every) {
  std::string lines;
  for (int task = first; task < first + count; ++task) {
    lines += trial_line(config, task, pass_every != 0 && task % pass_every == 0) + "\n";
  }
  return lines;
}

std::vector<EvalTrial> reference_run(int tasks) {
  std::vector<EvalTrial> trials;
  for (int task = 0; task < tasks; ++task) {
    trials.push_back(trial({.task_id = fmt::format("t{}", task),
                            .config_id = "base",
                            .cost_usd = 0.01,
                            .passed = task % 2 == 0}));
  }
  return trials;
}

template <class Setter>
EarlyStopSettings settings_with(Setter set) {
  EarlyStopSettings settings;
  set(settings);
  return settings;
}

class ResultsFile : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::fresh_test_directory("korvex-watch-loop").string(); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

 public:
  std::string results_path() const { return dir_ + "/results.jsonl"; }

 protected:
  void append(const std::string& bytes) const {
    std::ofstream(results_path(), std::ios::binary | std::ios::app) << bytes;
  }

  WatchState make_state(const EarlyStopSettings& settings,
                        const std::vector<EvalTrial>& reference = {}) const {
    auto monitor = create_early_stop_monitor(reference, settings);
    EXPECT_TRUE(monitor.has_value());
    WatchState s{FileTail{results_path(), {}, 0}, InputFormat::Auto, std::move(*monitor), {}};
    s.decision = current_early_stop_decision(s.monitor);
    return s;
  }

  std::string dir_;
};

// A command whose results arrive chunk by chunk, one chunk per pause; it ends by itself once the
// script is used up, or a given number of polls after SIGTERM, with the scripted ending.
class ScriptedCommand final : public WatchedCommand {
 public:
  ScriptedCommand(const ResultsFile& file, std::vector<std::string> chunks, ChildPoll ending,
                  int polls_after_terminate = 1)
      : file_(file),
        chunks_(std::move(chunks)),
        ending_(ending),
        polls_after_terminate_(polls_after_terminate) {}

  ChildPoll poll() override {
    ++polls;
    if (terminated_at) return --polls_after_terminate_ < 0 ? ending_ : ChildPoll{};
    return next_chunk_ < chunks_.size() ? ChildPoll{} : ending_;
  }
  void pause(std::chrono::milliseconds interval) override {
    EXPECT_EQ(interval, std::chrono::milliseconds(10));
    if (next_chunk_ < chunks_.size()) file_append(chunks_[next_chunk_++]);
  }
  void terminate() override {
    EXPECT_FALSE(terminated_at.has_value()) << "SIGTERM goes out once";
    terminated_at = next_chunk_;
  }

  int polls = 0;
  std::optional<std::size_t> terminated_at;  // chunks read when SIGTERM went out

 private:
  void file_append(const std::string& bytes) const {
    std::ofstream(file_.results_path(), std::ios::binary | std::ios::app) << bytes;
  }

  const ResultsFile& file_;
  std::vector<std::string> chunks_;
  std::size_t next_chunk_ = 0;
  ChildPoll ending_;
  int polls_after_terminate_;
};

TEST_F(ResultsFile, LinesThatDoNotImportAreSkippedAndTheRestCount) {
  WatchState s = make_state(settings_with([](EarlyStopSettings& s) { s.max_spend_usd = 100; }));
  append(trial_line("cand", 0, true) + "\n" + "   \t\n\n" + "{not json\n" +
         trial_line("cand", 1, false) + "\r\n" + "\xE2\x80\x83\n" + trial_line("cand", 2, true));
  read_new_results(s, false);
  EXPECT_EQ(s.decision.candidate_trials, 2u) << "the unterminated last line waits";
  read_new_results(s, true);
  EXPECT_EQ(s.decision.candidate_trials, 3u);
  EXPECT_EQ(s.decision.candidate_success_rate, 2.0 / 3.0);
}

// UTF-16 to UTF-8 text written by a spreadsheet program: every other byte a NUL after its mark.
std::string utf16_text(std::string_view ascii) {
  std::string bytes = "\xFF\xFE";
  for (const char c : ascii) bytes += std::string{c, '\0'};
  return bytes;
}

// Bytes that are no UTF-8 text are refused as analyze refuses the file, whether they come with
// the first read or after sound lines, and no trial of them is decided on.
TEST_F(ResultsFile, BytesThatAreNoUtf8TextAreRefusedAsAnalyzeRefusesThem) {
  const std::string header = "task_id,config_id,passed,cost_usd\n";
  const std::string line = trial_line("cand", 0, true) + "\n";
  // A zip archive that stores its member uncompressed holds the member's lines as they are.
  const std::string stored_zip =
      std::string("PK\x03\x04\x0A\x00\x00\x00\x00\x00", 10) + "results.jsonl" + line + line;
  const struct {
    const char* name;
    std::vector<std::string> reads;
  } cases[] = {
      {"UTF-16", {utf16_text(line + line)}},
      {"stored zip", {stored_zip}},
      {"Windows-1252 CSV", {header, "t1,caf\xE9-v1,true,0.01\n"}},
      {"CSV with a NUL", {header, std::string("t1,c\0,true,0.01\n", 17)}},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(results_path());
    WatchState s =
        make_state(settings_with([](EarlyStopSettings& s) { s.min_success_rate = 0.5; }));
    std::string written;
    for (const std::string& bytes : c.reads) {
      append(bytes);
      written += bytes;
      read_new_results(s, false);
    }
    const auto refusal = unreadable_file_message(results_path(), written);
    ASSERT_TRUE(refusal.has_value()) << c.name;
    EXPECT_EQ(s.refusal, refusal) << c.name;
    EXPECT_EQ(s.trials_read, 0u) << c.name;
    // Nothing more is read once refused.
    append(line);
    read_new_results(s, true);
    EXPECT_EQ(s.trials_read, 0u) << c.name;
  }
}

std::vector<std::string> fixture_lines(const std::string& name) {
  std::ifstream in(std::string(KORVEX_FIXTURES_DIR) + "/" + name, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
  return lines;
}

// promptfoo's own JSON Lines output (18 of 20 results pass) used to be read line by line as
// native trials, every one failed: a passing run stopped below its accuracy bar.
TEST_F(ResultsFile, PromptfooJsonLinesAreReadAsPromptfooResults) {
  WatchState s = make_state(settings_with([](EarlyStopSettings& s) { s.min_success_rate = 0.5; }));
  for (const std::string& line : fixture_lines("detection/promptfoo_results.jsonl")) append(line);
  read_new_results(s, false);
  EXPECT_EQ(s.lines.format(), InputFormat::Promptfoo);
  EXPECT_EQ(s.decision.action, EarlyStopAction::Continue);
  EXPECT_EQ(s.decision.candidate_trials, 20u);
  EXPECT_EQ(s.decision.candidate_success_rate, 0.9);
}

// A trace's spans arrive on several collector lines: the trace is one trial, counted once, its
// cost what all its lines say by now.
TEST_F(ResultsFile, ATraceSpreadOverLinesIsOneTrialReadAgainAsItGrows) {
  WatchState s = make_state(settings_with([](EarlyStopSettings& s) { s.max_spend_usd = 100; }));
  const auto lines = fixture_lines("detection/otel_collector_traces.jsonl");
  ASSERT_EQ(lines.size(), 3u);
  append(lines[0]);
  read_new_results(s, false);
  EXPECT_EQ(s.decision.candidate_trials, 1u);
  EXPECT_EQ(s.decision.candidate_spend_usd, 0);
  append(lines[1]);
  read_new_results(s, false);
  EXPECT_EQ(s.decision.candidate_trials, 1u);
  EXPECT_EQ(s.decision.candidate_spend_usd, 0.004);
  append(lines[2]);
  read_new_results(s, false);
  EXPECT_EQ(s.decision.candidate_trials, 2u);
  EXPECT_EQ(s.trials_read, 2u);
  EXPECT_DOUBLE_EQ(s.decision.candidate_spend_usd, 0.007);
}

TEST_F(ResultsFile, AByteOrderMarkBeforeTheFirstLineLosesNoTrial) {
  WatchState s = make_state(settings_with([](EarlyStopSettings& s) { s.max_spend_usd = 100; }));
  append("\xEF\xBB\xBF" + trial_line("cand", 0, true) + "\n" + trial_line("cand", 1, false) + "\n");
  read_new_results(s, false);
  EXPECT_EQ(s.decision.candidate_trials, 2u);
  EXPECT_EQ(s.decision.candidate_success_rate, 0.5);
}

TEST_F(ResultsFile, AConfigurationNameSplitAcrossReadsIsDecodedWhole) {
  WatchState s = make_state(settings_with([](EarlyStopSettings& s) { s.max_spend_usd = 100; }));
  const std::string line = trial_line("caf\xC3\xA9", 0, true) + "\n";
  const std::size_t split = line.find('\xA9');
  append(line.substr(0, split));
  read_new_results(s, false);
  append(line.substr(split));
  read_new_results(s, false);
  EXPECT_EQ(s.decision.candidate_trials, 1u);
  EXPECT_EQ(s.monitor.settings.candidate_config_id, "caf\xC3\xA9");
}

TEST_F(ResultsFile, TheLoopStopsTheRunAsSoonAsTheDecisionIsClear) {
  struct Case {
    const char* name;
    EarlyStopSettings settings;
    bool with_reference;
    std::vector<std::string> chunks;
    ChildPoll ending;
    EarlyStopAction action;
    std::optional<std::size_t> terminated_at;
    std::uint64_t candidate_trials;  // frozen at the stop: later lines change nothing
    bool completed;                  // what the status file is told
    int exit_code;
  };
  const ChildPoll exit0{State::Exited, 0};
  const ChildPoll exit7{State::Exited, 7};
  const ChildPoll killed{State::Signaled, 0};
  const ChildPoll lost{State::Failed, 0};
  const std::string passing_tail = trial_line("cand", 9, true);  // no line feed
  const Case cases[] = {
      {"finishes with its own status; the final read takes the unterminated line",
       settings_with([](EarlyStopSettings& s) {
         s.min_success_rate = 0.5;
         s.min_paired_tasks = 5;
       }),
       false,
       {trial_lines("cand", 0, 4, 1), trial_lines("cand", 4, 5, 1) + passing_tail},
       exit7,
       EarlyStopAction::Continue,
       std::nullopt,
       10,
       true,
       7},
      {"below the bar: SIGTERM right after the read, still 3 when the command exits 0",
       settings_with([](EarlyStopSettings& s) {
         s.min_success_rate = 0.9;
         s.min_paired_tasks = 5;
       }),
       false,
       {trial_lines("cand", 0, 3, 0), trial_lines("cand", 3, 3, 0), trial_lines("cand", 6, 30, 0)},
       exit0,
       EarlyStopAction::StopBelowMinAccuracy,
       2,
       5,
       false,
       3},
      {"budget spent in the first cycle",
       settings_with([](EarlyStopSettings& s) { s.max_spend_usd = 0.025; }),
       false,
       {trial_lines("cand", 0, 3, 1), trial_lines("cand", 3, 3, 1)},
       killed,
       EarlyStopAction::StopBudgetExceeded,
       1,
       3,
       false,
       3},
      {"better than the baseline: stopped, but not a failure",
       settings_with([](EarlyStopSettings& s) {
         s.min_paired_tasks = 10;
         s.stop_when_better = true;
       }),
       true,
       {trial_lines("cand", 0, 20, 1), trial_lines("cand", 20, 20, 1)},
       exit0,
       EarlyStopAction::StopBetterThanBaseline,
       1,
       14,
       false,
       0},
      {"other configurations and a killed command while continuing",
       settings_with([](EarlyStopSettings& s) {
         s.min_success_rate = 0.5;
         s.candidate_config_id = "cand";
       }),
       false,
       {trial_lines("other", 0, 30, 0), trial_lines("cand", 0, 2, 1)},
       killed,
       EarlyStopAction::Continue,
       std::nullopt,
       2,
       false,
       1},
      {"a failed status query ends the loop after a final read",
       settings_with([](EarlyStopSettings& s) { s.max_spend_usd = 10; }),
       false,
       {trial_lines("cand", 0, 2, 1)},
       lost,
       EarlyStopAction::Continue,
       std::nullopt,
       2,
       false,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(results_path());
    WatchState s =
        make_state(c.settings, c.with_reference ? reference_run(40) : std::vector<EvalTrial>{});
    ScriptedCommand command(*this, c.chunks, c.ending);
    const FollowOutcome outcome = follow_command(s, command, poll_interval(0));
    EXPECT_EQ(s.decision.action, c.action);
    EXPECT_EQ(command.terminated_at, c.terminated_at);
    EXPECT_EQ(outcome.terminated, c.terminated_at.has_value());
    EXPECT_EQ(s.decision.candidate_trials, c.candidate_trials);
    EXPECT_EQ(outcome.exited_normally && !outcome.terminated, c.completed);
    EXPECT_EQ(followed_exit_code(s.decision.action, outcome), c.exit_code);
  }
}

// A command in a process group of its own, on a clock that each pause moves on by the pause:
// results arrive one chunk per pause; the stop (SIGTERM or a signal passed on) ends the command
// itself unless it ignores it, and the rest of its group only if the group goes with it; SIGKILL
// ends everything. A signal for watch may arrive at a given pause.
class GroupCommand final : public WatchedCommand {
 public:
  struct Script {
    std::vector<std::string> chunks;
    bool command_ignores_stop = false;
    bool group_outlives_stop = false;
    bool group_outlives_exit = false;  // what it started runs on after it exits by itself
    int signal_at_pause = 0;           // the pause (1 for the first) a signal arrives at
    int signal = 0;
  };

  GroupCommand(const ResultsFile& file, Script script) : file_(file), script_(std::move(script)) {}

  ChildPoll poll() override {
    if (killed_at || (stopped_at && !script_.command_ignores_stop)) return {State::Signaled, 0};
    if (!stopped_at && next_chunk_ == script_.chunks.size()) return {State::Exited, 0};
    return {};
  }
  void pause(std::chrono::milliseconds interval) override {
    now_ += interval;
    ++pauses_;
    if (next_chunk_ < script_.chunks.size()) {
      std::ofstream(file_.results_path(), std::ios::binary | std::ios::app)
          << script_.chunks[next_chunk_++];
    }
  }
  void terminate() override { stop(); }
  int take_signal() override {
    return pauses_ == script_.signal_at_pause ? std::exchange(script_.signal, 0) : 0;
  }
  void pass_on(int /*signal*/) override { stop(); }
  void kill() override {
    EXPECT_FALSE(killed_at.has_value()) << "SIGKILL goes out once";
    killed_at = now_;
  }
  bool group_running() override {
    if (killed_at) return false;
    if (stopped_at) return script_.group_outlives_stop || script_.command_ignores_stop;
    return script_.group_outlives_exit;
  }
  std::chrono::steady_clock::time_point now() override { return now_; }

  std::optional<std::chrono::steady_clock::time_point> stopped_at;  // the first stop
  std::optional<std::chrono::steady_clock::time_point> killed_at;

 private:
  void stop() {
    if (!stopped_at) stopped_at = now_;
  }

  const ResultsFile& file_;
  Script script_;
  std::size_t next_chunk_ = 0;
  int pauses_ = 0;
  std::chrono::steady_clock::time_point now_{};
};

// After a stop, the whole group is waited for, and what is left of it kStopGracePeriod after the
// first stop gets SIGKILL, whether the command itself ignored the stop or only something it
// started did. A group that goes with the stop is not killed, and a command that ends without a
// stop is not waited for beyond itself. The exit code stays the one the stop gives. A polling
// interval longer than the grace period does not put SIGKILL off.
TEST_F(ResultsFile, AStoppedGroupGetsSigkillAfterTheGracePeriod) {
  using Script = GroupCommand::Script;
  struct Case {
    const char* name;
    Script script;
    bool killed;
    int exit_code;
    std::chrono::milliseconds interval{250};
  };
  const std::vector<std::string> failing = {trial_lines("cand", 0, 6, 0)};
  const std::vector<std::string> passing(30, trial_lines("cand", 0, 1, 1));
  const Case cases[] = {
      {"the command ignores the decision's SIGTERM", {failing, true, false}, true, 3},
      {"the command ends, something it started does not", {failing, false, true}, true, 3},
      {"the whole group ends on SIGTERM", {failing, false, false}, false, 3},
      {"a signal passed on that something started ignores",
       {passing, false, true, false, 3, SIGINT},
       true,
       128 + SIGINT},
      {"a signal passed on that the command ignores",
       {passing, true, false, false, 3, SIGHUP},
       true,
       128 + SIGHUP},
      {"no stop: what the command left running is its own business",
       {passing, false, false, true},
       false,
       0},
      {"the command ignores the stop, polled once an hour",
       {failing, true, false},
       true,
       3,
       std::chrono::hours(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(results_path());
    WatchState s = make_state(settings_with([](EarlyStopSettings& s) {
      s.min_success_rate = 0.9;
      s.min_paired_tasks = 5;
    }));
    GroupCommand command(*this, c.script);
    const FollowOutcome outcome = follow_command(s, command, c.interval);
    EXPECT_EQ(outcome.killed, c.killed);
    EXPECT_EQ(command.killed_at.has_value(), c.killed);
    if (command.killed_at) {
      // At the first look once the grace period is over.
      const auto waited = *command.killed_at - *command.stopped_at;
      EXPECT_GE(waited, kStopGracePeriod);
      EXPECT_LT(waited, kStopGracePeriod + std::chrono::milliseconds(250));
    }
    EXPECT_EQ(followed_exit_code(s.decision.action, outcome), c.exit_code);
  }
}

TEST(PollInterval, HasAFloorOfTenMilliseconds) {
  EXPECT_EQ(poll_interval(0).count(), 10);
  EXPECT_EQ(poll_interval(9).count(), 10);
  EXPECT_EQ(poll_interval(11).count(), 11);
  EXPECT_EQ(poll_interval(1000).count(), 1000);
  // The option's own bounds, not a second maximum of the loop's.
  EXPECT_EQ(poll_interval(3600001).count(), 3600000);
}

EarlyStopDecision sample_stop() {
  EarlyStopDecision d;
  d.action = EarlyStopAction::StopWorseThanBaseline;
  d.message = "Candidate is significantly less accurate than baseline \"base\".";
  d.estimated_savings_usd = 1.23456;
  d.candidate_trials = 20;
  d.candidate_success_rate = 0.25;
  d.candidate_cost_per_success_usd = 0.04;
  d.candidate_spend_usd = 0.2;
  d.thresholds = {
      {ThresholdKind::MinAccuracy, 0.855, 0.855, 1234.56, 60},
      {ThresholdKind::MaxCostPerSuccess, 0.05, 0.2, std::numeric_limits<double>::infinity(), 60}};
  d.comparisons = {{"base", 20, 0.25, 0.9, 0.01, 13, 0, 2048.04, 0.05, 60}};
  return d;
}

TEST(RenderWatchDecision, StopDecisionWithItsEvidence) {
  EXPECT_EQ(
      render_watch_decision(sample_stop(), Painter{false}),
      (std::vector<std::string>{
          "\n⏹ STOPPED EARLY — STOP_WORSE_THAN_BASELINE",
          "Candidate is significantly less accurate than baseline \"base\".",
          "- Trials evaluated: 20 · success 25.0% · cost/success $0.0400 · spend $0.2000",
          "- Estimated spend avoided: $1.2346",
          "  min accuracy 85.5%: evidence of breach 1234.6 (stop at 60)",
          "  max cost/success $0.0500: evidence of breach Infinity (stop at 60)",
          "  vs base: 25.0% vs 90.0% on 20 tasks, evidence worse 2048.0 / better 0.1 (stop at 60)",
      }));
}

TEST(RenderWatchDecision, ContinueShowsNoSavingsAndAnInfiniteCostAsTheSign) {
  EarlyStopDecision d = sample_stop();
  d.action = EarlyStopAction::Continue;
  d.message = "Keep going.";
  d.candidate_success_rate = 0;
  d.candidate_cost_per_success_usd = std::numeric_limits<double>::infinity();
  d.thresholds.clear();
  d.comparisons.clear();
  EXPECT_EQ(render_watch_decision(d, Painter{false}),
            (std::vector<std::string>{
                "\n✔ No early stop — CONTINUE",
                "Keep going.",
                "- Trials evaluated: 20 · success 0.0% · cost/success no success · spend $0.2000",
            }));
}

// The decision quotes the reference's configuration id as its results file wrote it: shown,
// the id can neither start a line of its own (a CI runner would obey "::error::") nor send an
// escape sequence to the terminal.
TEST(RenderWatchDecision, AReferenceIdIsShownVisibly) {
  std::vector<EvalTrial> reference = reference_run(40);
  for (EvalTrial& t : reference) {
    t.config_id = "x\n::error::forged\x1b[2J";
    t.passed = true;
  }
  auto monitor = create_early_stop_monitor(reference, {});
  ASSERT_TRUE(monitor.has_value()) << monitor.error();
  EarlyStopDecision decision;
  for (int task = 0; task < 40 && decision.action == EarlyStopAction::Continue; ++task) {
    decision = observe_trial(*monitor, trial({.task_id = fmt::format("t{}", task),
                                              .config_id = "cand",
                                              .cost_usd = 0.01,
                                              .passed = task % 4 == 0}));
  }
  ASSERT_EQ(decision.action, EarlyStopAction::StopWorseThanBaseline);
  const std::vector<std::string> lines = render_watch_decision(decision, Painter{false});
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(
      lines[1],
      "Candidate is significantly less accurate than baseline \"x\\n::error::forged\\x1b[2J\" "
      "(25.0% vs 100.0% on 20 shared tasks).");
  EXPECT_EQ(lines[3].rfind("  vs x\\n::error::forged\\x1b[2J: 25.0% vs 100.0% on 20 tasks", 0), 0u)
      << lines[3];
}

TEST(RenderWatchDecision, HeadingColourSaysWhetherTheCandidateFellShort) {
  const std::string bold = "\x1b[1m";
  const std::string red = "\x1b[31m";
  const std::string green = "\x1b[32m";
  EarlyStopDecision d = sample_stop();
  auto heading = [&] { return render_watch_decision(d, Painter{true}).front(); };
  EXPECT_EQ(heading().rfind(bold + "\n" + red + "⏹ STOPPED EARLY", 0), 0u) << heading();
  d.action = EarlyStopAction::StopBetterThanBaseline;
  EXPECT_EQ(heading().rfind(bold + "\n" + green + "⏹ STOPPED EARLY", 0), 0u) << heading();
  d.action = EarlyStopAction::Continue;
  EXPECT_EQ(heading().rfind(bold + "\n" + green + "✔ No early stop", 0), 0u) << heading();
}

}  // namespace
}  // namespace korvex
