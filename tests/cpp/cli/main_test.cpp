/*
 * Checks the command-line entry point through run_captured, which runs one argument vector and
 * returns its exit code with standard output and standard error captured separately. The tests pin
 * where each kind of text goes. Help and version go to standard output with code 0. A missing
 * subcommand prints help on standard error with code 2, and usage errors write only to standard
 * error with code 2. They also check that help reached by "help SUBCOMMAND" equals the text of
 * "SUBCOMMAND --help", and that usage lines name the program by the last component of its path.
 */
#include "cli/main.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/command_line.h"

namespace korvex {
namespace {

using testing::CapturedRun;
using testing::run_captured;

// Compares only the first prefix.size() characters, so a text shorter than the prefix compares
// unequal rather than failing; help texts are matched by their opening only.
bool starts_with(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The first two lines of the top-level help, which every help and missing-subcommand case must
// start with.
constexpr const char* kTopHelpStart =
    "Korvex: AI Cost-per-Successful-Task FinOps & Pareto Frontier Optimizer\n"
    "Usage: korvex [OPTIONS] SUBCOMMAND\n";

TEST(RunCommandLine, HelpAndVersionGoToStandardOutputWithZero) {
  // Each of the three spellings of top-level help must print that help, and nothing on standard
  // error.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"korvex", "--help"}, {"korvex", "-h"}, {"korvex", "help"}}) {
    const CapturedRun run = run_captured(args);
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(starts_with(run.out, kTopHelpStart)) << run.out;
    EXPECT_EQ(run.err, "");
  }
  // Both version flags must print the same single line.
  for (const std::string flag : {"--version", "-V"}) {
    const CapturedRun run = run_captured({"korvex", flag});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "korvex 1.2642.0\n");
    EXPECT_EQ(run.err, "");
  }
  // Help reached through the help subcommand must be exactly the text reached through the
  // subcommand's own --help flag.
  const CapturedRun by_subcommand = run_captured({"korvex", "help", "analyze"});
  const CapturedRun by_flag = run_captured({"korvex", "analyze", "--help"});
  EXPECT_EQ(by_subcommand.code, 0);
  EXPECT_EQ(by_flag.code, 0);
  EXPECT_TRUE(starts_with(by_flag.out, "Analyze evaluation trials")) << by_flag.out;
  EXPECT_EQ(by_subcommand.out, by_flag.out);
}

TEST(RunCommandLine, MissingSubcommandShowsHelpOnStandardErrorWithTwo) {
  // An empty vector, without even a program name, is handled like a bare program name.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"korvex"}, std::vector<std::string>{}}) {
    const CapturedRun run = run_captured(args);
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(starts_with(run.err, kTopHelpStart)) << run.err;
  }
  // A subcommand group given without its own subcommand behaves like the bare program: its help
  // goes to standard error with code 2.
  const CapturedRun baseline = run_captured({"korvex", "baseline"});
  EXPECT_EQ(baseline.code, 2);
  EXPECT_EQ(baseline.out, "");
  EXPECT_TRUE(starts_with(baseline.err, "store and retrieve baseline eval results"))
      << baseline.err;
}

TEST(RunCommandLine, UsageErrorsGoToStandardErrorWithTwo) {
  // The expected standard error is matched whole. Errors about one value or an unexpected word end
  // with only the --help hint. Errors about values that conflict also print the subcommand's Usage
  // line before that hint.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"korvex", "analyze", "x.json", "--min-acc", "abc"},
       "--min-acc: \"abc\" is not a number; write 0.85 for 85%\nRun with --help for more "
       "information.\n"},
      {{"korvex", "analyze", "--version"},
       "The following argument was not expected: --version\nRun with --help for more "
       "information.\n"},
      {{"korvex", "bogus"},
       "The following argument was not expected: bogus\nRun with --help for more information.\n"},
      // Values that are each valid but make no sense together.
      {{"korvex", "prune-suite", "r.json", "--min-pass", "0.8", "--max-pass", "0.2"},
       "--min-pass 0.8 is more than --max-pass 0.2: no task could be retained; give a minimum of "
       "at most the maximum\nUsage: korvex prune-suite [OPTIONS] <files>...\nRun with --help "
       "for more information.\n"},
      {{"korvex", "ci", "r.json", "--baseline", "file"},
       "--baseline file needs --baseline-file: name the earlier results file to compare "
       "against\nUsage: korvex ci [OPTIONS] <files>...\nRun with --help for more information.\n"},
  };
  // Every usage error leaves standard output empty and exits with 2.
  for (const auto& c : cases) {
    const CapturedRun run = run_captured(c.args);
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
}

TEST(RunCommandLine, UsageLinesNameTheLastComponentOfTheProgramPath) {
  // The path's last component differs from the default name, so the usage line must show
  // "korvex-nightly" followed by both nested subcommand names.
  const CapturedRun run = run_captured({"/opt/tools/korvex-nightly", "help", "baseline", "pin"});
  EXPECT_EQ(run.code, 0);
  EXPECT_NE(run.out.find("\nUsage: korvex-nightly baseline pin [OPTIONS] <SHA>\n"),
            std::string::npos)
      << run.out;
}

}  // namespace
}  // namespace korvex
