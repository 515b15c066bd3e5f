// `watch` end to end with real child processes. Each child synchronises with
// the test through files and gives up on its own after about two seconds, so
// a missing SIGTERM fails the test instead of hanging it.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/command_line.h"
#include "support/files.h"
#include "system/file_io.h"

namespace korvex {
namespace {

using testing::CapturedRun;
using testing::run_captured;

// Shell text that appends `count` trial lines of the candidate to the results file, passing
// every `pass_every`-th (0: none).
std::string write_trials(int count, int pass_every) {
  std::string script;
  for (int task = 0; task < count; ++task) {
    const bool passed = pass_every != 0 && task % pass_every == 0;
    script += fmt::format(
        R"(printf '%s\n' '{{"configId":"cand","model":"m","provider":"p","costUsd":0.01,"passed":{},"taskId":"t{}"}}' >> results.jsonl; )",
        passed ? "true" : "false", task);
  }
  return script;
}

// Waits for SIGTERM for at most about two seconds, then exits 9.
constexpr const char* kWaitBounded =
    "i=0; while [ $i -lt 100 ]; do sleep 0.02; i=$((i+1)); done; exit 9";

class WatchCommandTest : public ::testing::Test {
 protected:
  // watch with a threshold test on the candidate and the status file, wrapping `sh -c script`.
  CapturedRun watch_shell(const std::string& script, const std::string& min_acc = "0.9") {
    return run_captured({"korvex", "watch", "results.jsonl", "--min-acc", min_acc, "--min-tasks",
                         "5", "--interval", "10", "--status-file", "status.json", "--", "sh", "-c",
                         script});
  }

  std::string status_file() const { return read_file_bytes("status.json").value_or("<none>"); }
  bool status_says(const std::string& member) const {
    return status_file().find(member) != std::string::npos;
  }

  testing::ScopedWorkingDirectory dir_{"korvex-watch-command"};
};

TEST_F(WatchCommandTest, ARunBelowTheBarIsStoppedAndExitsThree) {
  const CapturedRun run = watch_shell(write_trials(8, 0) + kWaitBounded);
  EXPECT_EQ(run.code, 3) << run.err;
  EXPECT_LT(run.seconds, 1.5) << "SIGTERM ended the command";
  EXPECT_NE(run.out.find("⏹ STOPPED EARLY — STOP_BELOW_MIN_ACCURACY"), std::string::npos)
      << run.out;
  EXPECT_TRUE(status_says("\"complete\": false,")) << status_file();
  EXPECT_TRUE(status_says("\"action\": \"STOP_BELOW_MIN_ACCURACY\",")) << status_file();
}

TEST_F(WatchCommandTest, ACommandThatTrapsTheStopAndExitsZeroStillExitsThree) {
  const CapturedRun run =
      watch_shell("trap 'touch got-term; exit 0' TERM; " + write_trials(8, 0) + kWaitBounded);
  EXPECT_EQ(run.code, 3) << run.err;
  EXPECT_TRUE(std::filesystem::exists("got-term"));
  EXPECT_TRUE(status_says("\"complete\": false,")) << status_file();
}

TEST_F(WatchCommandTest, ACommandThatRunsToItsEndPassesItsStatusThrough) {
  struct Case {
    int exit_status;
    const char* complete;
  };
  for (const Case c : {Case{0, "\"complete\": true,"}, Case{7, "\"complete\": false,"}}) {
    std::filesystem::remove("results.jsonl");
    // The last line has no line feed: only the final read after the exit takes it.
    const std::string script =
        write_trials(6, 1) +
        R"(printf '%s' '{"configId":"cand","model":"m","provider":"p","costUsd":0.01,"passed":true,"taskId":"last"}' >> results.jsonl; )" +
        fmt::format("exit {}", c.exit_status);
    const CapturedRun run = watch_shell(script, "0.5");
    EXPECT_EQ(run.code, c.exit_status) << run.err;
    EXPECT_NE(run.out.find("✔ No early stop — CONTINUE"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("- Trials evaluated: 7 "), std::string::npos) << run.out;
    EXPECT_TRUE(status_says(c.complete)) << status_file();
    EXPECT_TRUE(status_says("\"candidateTrials\": 7,")) << status_file();
  }
}

TEST_F(WatchCommandTest, ACommandKilledByASignalExitsOneAndSaysSo) {
  const CapturedRun run = watch_shell(write_trials(2, 1) + "kill -KILL $$");
  EXPECT_EQ(run.code, 1) << run.err;
  EXPECT_NE(run.out.find("\nThe evaluation was ended by signal 9 (SIGKILL) before a decision.\n"),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(status_says("\"complete\": false,")) << status_file();
  EXPECT_TRUE(status_says("\"action\": \"CONTINUE\",")) << status_file();
}

// A signal that asks watch to end is passed on to the command, which is waited for; watch then
// writes the status file and exits 128 + the signal number. The command sends the signal to
// watch itself (this test process), then waits for it to come back.
TEST_F(WatchCommandTest, ASignalToWatchIsPassedOnAndTheCommandWaitedFor) {
  struct Case {
    const char* name;
    int signal;
  };
  for (const Case c :
       {Case{"INT", SIGINT}, Case{"TERM", SIGTERM}, Case{"HUP", SIGHUP}, Case{"QUIT", SIGQUIT}}) {
    SCOPED_TRACE(c.name);
    for (const char* file : {"got", "status.json", "results.jsonl"}) std::filesystem::remove(file);
    const std::string script = fmt::format(
        "trap 'echo {0} > got; sleep 0.2; echo done >> got; exit 0' {0}; {1}kill -{0} $PPID; {2}",
        c.name, write_trials(2, 1), kWaitBounded);
    const CapturedRun run = watch_shell(script, "0.5");
    EXPECT_EQ(run.code, 128 + c.signal) << run.err;
    EXPECT_EQ(read_file_bytes("got").value_or(""), fmt::format("{}\ndone\n", c.name))
        << "the command got the signal and watch waited for it to end";
    EXPECT_TRUE(status_says("\"complete\": false,")) << status_file();
    EXPECT_TRUE(status_says("\"candidateTrials\": 2,")) << status_file();
  }
  // The catcher is gone once watch returns: the default actions are back.
  struct sigaction current{};
  ::sigaction(SIGTERM, nullptr, &current);
  EXPECT_EQ(current.sa_handler, SIG_DFL);
}

// A stopped process acts on no signal but SIGKILL: the stop goes out with SIGCONT, so a command
// that stopped itself still ends at once instead of at the SIGKILL ten seconds later.
TEST_F(WatchCommandTest, AStoppedCommandEndsAtTheStop) {
  const CapturedRun run = watch_shell(write_trials(8, 0) + "kill -STOP $$; " + kWaitBounded);
  EXPECT_EQ(run.code, 3) << run.err;
  EXPECT_LT(run.seconds, 5) << "SIGTERM with SIGCONT ended the stopped command";
}

// Without a command the file is judged as it stands: one that is not there or cannot be read,
// or that holds no trial, is no evaluation to decide about.
TEST_F(WatchCommandTest, AResultsFileWithoutTrialsIsNoDecision) {
  std::filesystem::create_directory("a-directory");
  std::ofstream("empty.jsonl");
  std::ofstream("no-trial.jsonl") << "\n  \nnot json\n";
  std::ofstream("unterminated.jsonl")
      << R"({"configId":"cand","model":"m","provider":"p","costUsd":0.01,"passed":true})";
  std::ofstream("results.jsonl.gz") << "\x1F\x8B\x08\n\x03";
  struct Case {
    const char* path;
    const char* err;
  };
  const Case cases[] = {
      {"missing.jsonl",
       "Error: Results file not found: missing.jsonl. Check the path, or give the evaluation "
       "command after -- to follow a run that has not written its results yet.\n"},
      {"a-directory",
       "Error: Results file a-directory is a directory: give the JSONL file the evaluation "
       "writes.\n"},
      {"empty.jsonl",
       "Error: No trial in results file empty.jsonl: nothing to decide yet (one trial per "
       "complete line).\n"},
      {"no-trial.jsonl",
       "Error: No trial in results file no-trial.jsonl: nothing to decide yet (one trial per "
       "complete line).\n"},
      {"unterminated.jsonl",
       "Error: No trial in results file unterminated.jsonl: nothing to decide yet (one trial "
       "per complete line).\n"},
      // A file that is no text says what it is.
      {"results.jsonl.gz",
       "Error: results.jsonl.gz is a gzip archive, not an evaluation export: unpack it first\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    for (const bool json : {false, true}) {
      std::vector<std::string> args = {"korvex", "watch",         c.path,       "--min-acc",
                                       "0.5",    "--status-file", "status.json"};
      if (json) args.emplace_back("--json");
      const CapturedRun run = run_captured(args);
      EXPECT_EQ(run.code, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, c.err);
      EXPECT_FALSE(std::filesystem::exists("status.json"));
    }
  }
}

// A trial whose cost is not a finite number is refused as `analyze` refuses it, naming the file
// and the trial: a decision on it would rest on a figure that means nothing. With a command, the
// command is ended as a stop ends it, no decision is printed and the status says the run is not
// complete. The trials come one per line, or read again whole (CSV).
TEST_F(WatchCommandTest, ATrialWithACostThatIsNotFiniteEndsWatchWithTheRefusal) {
  constexpr const char* kFinite =
      "a cost or token count must be a finite number: correct it or remove the trial\n";
  struct Case {
    const char* name;
    const char* format;
    std::vector<std::string> lines;
    std::string err;
  };
  const Case cases[] = {
      {"infinity as text",
       "auto",
       {R"({"trialId":"t-1","configId":"cand","taskId":"x","costUsd":0.01,"passed":true})",
        R"({"trialId":"t-2","configId":"cand","taskId":"y","costUsd":"Infinity","passed":true})"},
       std::string("Error: results.jsonl: trial 2 (trialId \"t-2\"): costUsd is Infinity; ") +
           kFinite},
      {"out of range in a step",
       "auto",
       {R"({"configId":"cand","taskId":"x","costUsd":0.01,"passed":true})",
        R"({"configId":"cand","steps":[{"step":"plan","costUsd":"-1e999"}]})"},
       std::string("Error: results.jsonl: trial 2: steps[0].costUsd is -Infinity; ") + kFinite},
      {"rows read whole",
       "csv",
       {"config_id,task_id,cost_usd,passed", "cand,x,0.01,true", "cand,y,Infinity,true"},
       std::string("Error: results.jsonl: trial 2 (trialId \"csv-row-2\"): costUsd is Infinity; ") +
           kFinite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    for (const std::string& line : c.lines) text += line + "\n";

    // The file as it stands.
    std::filesystem::remove("status.json");
    std::ofstream("results.jsonl", std::ios::trunc) << text;
    const CapturedRun once = run_captured({"korvex", "watch", "results.jsonl", "--min-acc", "0.5",
                                           "--format", c.format, "--status-file", "status.json"});
    EXPECT_EQ(once.code, 1);
    EXPECT_EQ(once.out, "");
    EXPECT_EQ(once.err, c.err);
    EXPECT_FALSE(std::filesystem::exists("status.json"));

    // A command that writes the lines and would run on: the refusal ends it.
    std::filesystem::remove("results.jsonl");
    std::ofstream("lines.txt", std::ios::trunc) << text;
    const CapturedRun followed =
        run_captured({"korvex", "watch", "results.jsonl", "--min-acc", "0.5", "--format", c.format,
                      "--interval", "10", "--status-file", "status.json", "--", "sh", "-c",
                      std::string("cat lines.txt >> results.jsonl; ") + kWaitBounded});
    EXPECT_EQ(followed.code, 1);
    EXPECT_LT(followed.seconds, 1.5) << "SIGTERM ended the command";
    EXPECT_EQ(followed.out, "");
    EXPECT_EQ(followed.err, c.err);
    EXPECT_TRUE(status_says("\"complete\": false,")) << status_file();
  }
}

// A path that cannot be opened as it is written (a NUL would cut it short, naming another file)
// is said as such, not taken for a file without trials.
TEST_F(WatchCommandTest, AResultsPathThatCannotBeOpenedIsSaid) {
  std::ofstream("results.jsonl")
      << R"({"configId":"cand","model":"m","provider":"p","costUsd":0.01,"passed":true})" << '\n';
  const CapturedRun run =
      run_captured({"korvex", "watch", std::string("results.jsonl\0x", 15), "--min-acc", "0.5"});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(
      run.err,
      "Error: Could not read results file results.jsonl\\x00x: Invalid argument (os error 22)\n");
}

// With a command, a results file that never appeared is said beside the decision.
TEST_F(WatchCommandTest, AResultsFileThatNeverAppearedIsSaid) {
  const CapturedRun run = watch_shell("exit 0");
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err,
            "Warning: The results file results.jsonl never appeared: the command wrote no results "
            "there.\n");
  EXPECT_NE(run.out.find("- Trials evaluated: 0 "), std::string::npos) << run.out;
}

// An evaluation writer that records its process group in "pgid", then appends a trial line
// every 20 ms (passing ones unless told to fail) and gives up after about five seconds; told a
// signal name, it sends that signal to watch (the pid given) after two lines.
constexpr const char* kWriter = R"(import os, signal, sys, time
how, watch = sys.argv[1], int(sys.argv[2])
with open("pgid", "w") as out:
    out.write(str(os.getpgid(0)))
line = '{"configId":"cand","model":"m","provider":"p","costUsd":0.01,"passed":%s,"taskId":"t%d"}\n'
task = 0
end = time.monotonic() + 5
while time.monotonic() < end:
    with open("results.jsonl", "a") as results:
        results.write(line % ("false" if how == "fail" else "true", task))
    task += 1
    if task == 2 and how != "fail":
        os.kill(watch, getattr(signal, "SIG" + how))
    time.sleep(0.02)
sys.exit(9)
)";

// Whether a process of the group still runs (zombies, waiting for a parent to reap them, do not).
bool group_runs(pid_t group) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_file_bytes("/proc/" + name + "/stat").value_or("");
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) continue;
    char state = 0;
    long parent = 0;
    long pgrp = 0;
    if (std::sscanf(stat.c_str() + name_end + 1, " %c %ld %ld", &state, &parent, &pgrp) == 3 &&
        pgrp == group && state != 'Z' && state != 'X') {
      return true;
    }
  }
  return false;
}

// Launchers pass no signal on: watch runs the command in a process group of its own and stops
// the group, so nothing the command started outlives watch. Each launcher (sh -c around the
// writer; a script that starts a sleep in the background, then the writer) is stopped by the
// decision and by each signal passed on. A background sleep ignores SIGINT (as every background
// command of a shell script does): SIGKILL ends it at the end of the grace period.
TEST_F(WatchCommandTest, EverythingTheCommandStartedIsStopped) {
  std::ofstream("writer.py") << kWriter;
  std::ofstream("run_eval.sh") << "sleep 30 &\npython3 writer.py \"$@\"\n";
  const std::string watch = std::to_string(::getpid());
  struct Stop {
    const char* how;
    int exit_code;
  };
  const Stop stops[] = {
      {"fail", 3}, {"INT", 128 + SIGINT}, {"TERM", 128 + SIGTERM}, {"HUP", 128 + SIGHUP}};
  for (const bool script : {false, true}) {
    for (const Stop& stop : stops) {
      SCOPED_TRACE(fmt::format("{} {}", script ? "run_eval.sh" : "sh -c", stop.how));
      for (const char* file : {"pgid", "status.json", "results.jsonl"}) {
        std::filesystem::remove(file);
      }
      const std::string writer = fmt::format("python3 writer.py {} {}", stop.how, watch);
      const std::vector<std::string> command =
          script ? std::vector<std::string>{"sh", "run_eval.sh", stop.how, watch}
                 : std::vector<std::string>{"sh", "-c", writer};
      std::vector<std::string> args = {"korvex",      "watch", "results.jsonl", "--min-acc", "0.9",
                                       "--min-tasks", "5",     "--interval",    "10",        "--"};
      if (stop.exit_code != 3) args[4] = "0.5";
      args.insert(args.end(), command.begin(), command.end());
      const CapturedRun run = run_captured(args);
      const pid_t group = static_cast<pid_t>(std::stol(read_file_bytes("pgid").value_or("0")));
      ASSERT_GT(group, 0) << run.err;
      ASSERT_NE(group, ::getpgrp()) << "the command runs in a group of its own";
      EXPECT_FALSE(group_runs(group));
      ::kill(-group, SIGKILL);
      EXPECT_EQ(run.code, stop.exit_code) << run.err;
    }
  }
}

TEST_F(WatchCommandTest, AProgramThatDoesNotExistIsReportedAfterTheStatusFile) {
  const CapturedRun run =
      run_captured({"korvex", "watch", "results.jsonl", "--max-spend", "1", "--status-file",
                    "status.json", "--", "korvex-no-such-program", "--flag"});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "Failed to start \"korvex-no-such-program\": No such file or directory (os error 2)\n");
  EXPECT_TRUE(status_says("\"complete\": false,")) << status_file();
  EXPECT_TRUE(status_says("\"action\": \"CONTINUE\",")) << status_file();
}

// A host that ignores SIGPIPE (as Python does) or blocks signals must not pass that on: a child
// writing into a closed pipe has to end the way programs expect.
TEST_F(WatchCommandTest, TheChildStartsWithDefaultSignalsAndAnEmptyMask) {
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  struct sigaction saved_pipe{};
  struct sigaction saved_xfsz{};
  ::sigaction(SIGPIPE, &ignore, &saved_pipe);
  ::sigaction(SIGXFSZ, &ignore, &saved_xfsz);
  sigset_t block;
  sigset_t saved_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &block, &saved_mask);

  const CapturedRun run = watch_shell("exec grep -E '^Sig(Ign|Blk):' /proc/self/status > sigs");

  ::pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
  ::sigaction(SIGPIPE, &saved_pipe, nullptr);
  ::sigaction(SIGXFSZ, &saved_xfsz, nullptr);
  EXPECT_EQ(run.code, 0) << run.err;
  const std::string sigs = read_file_bytes("sigs").value_or("");
  ASSERT_EQ(sigs.rfind("SigBlk:\t0000000000000000\nSigIgn:\t", 0), 0u) << sigs;
  // Bit n-1 of the ignored set stands for signal n.
  const unsigned long long ignored = std::stoull(sigs.substr(sigs.rfind('\t') + 1), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << sigs;
  EXPECT_EQ(ignored & (1ull << (SIGXFSZ - 1)), 0u) << sigs;
}

}  // namespace
}  // namespace korvex
