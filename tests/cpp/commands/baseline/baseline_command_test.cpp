// The baseline command in-process, every subcommand once against a real
// repository, so that the sanitizer build runs the handler too. The exact
// texts are pinned by the end-to-end tests (tests/python).

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/baseline/baseline_command.h"
#include "support/command_line.h"
#include "support/git_fixture.h"

namespace korvex {
namespace {

using testing::CapturedRun;
using testing::GitWorld;
using testing::read_text_file;
using testing::run_captured;
using testing::write_text_file;

// Each test runs in a fresh repository from GitWorld, with the working directory moved into its
// work tree. TearDown restores the directory before the base teardown runs.
class BaselineCommandTest : public GitWorld {
 protected:
  void SetUp() override {
    GitWorld::SetUp();
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(work());
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    GitWorld::TearDown();
  }

  // Prepends the program name and the "baseline" subcommand to the arguments.
  CapturedRun korvex(std::vector<std::string> args) {
    args.insert(args.begin(), {"korvex", "baseline"});
    return run_captured(std::move(args));
  }

  // A native results file of one configuration, one trial per outcome.
  void results(const std::string& name, const std::vector<bool>& outcomes) {
    std::string text = "[";
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      if (i) text += ",";
      text += "{\"taskId\":\"t" + std::to_string(i) +
              "\",\"configId\":\"cfg\",\"configName\":\"cfg\",\"costUsd\":0.01,\"passed\":" +
              (outcomes[i] ? "true" : "false") + "}";
    }
    write_text_file(root_ / "work" / name, text + "]");
  }

  std::filesystem::path previous_;
};

// The steps depend on their order. Save "a" at the first commit, save "b" at the second, then
// promote. Show, diff, pin and fetch follow, and pruning comes last of all.
TEST_F(BaselineCommandTest, EverySubcommandAgainstOneRepository) {
  const std::string first = commit("first");
  EXPECT_EQ(korvex({"list"}).code, 0);
  results("a.json", std::vector<bool>(20, true));
  CapturedRun saved = korvex({"save", "a.json"});
  ASSERT_EQ(saved.code, 0) << saved.err;
  // The save output names the commit by its first 12 characters.
  EXPECT_NE(saved.out.find(first.substr(0, 12)), std::string::npos) << saved.out;

  const std::string second = commit("second");
  std::vector<bool> worse(20, true);
  for (std::size_t i = 0; i < 10; ++i) worse[i] = false;
  results("b.json", worse);
  ASSERT_EQ(korvex({"save", "b.json", "--suite", "default-pending"}).code, 0);
  // The results saved under the pending suite become the baseline of the second commit.
  CapturedRun promoted = korvex({"promote", second, "--to", "HEAD"});
  ASSERT_EQ(promoted.code, 0) << promoted.err;

  // The list is sorted by hash text, whatever the commit order.
  EXPECT_EQ(korvex({"list"}).out, std::min(first, second) + "\n" + std::max(first, second) + "\n");
  CapturedRun shown = korvex({"show", "latest"});
  EXPECT_EQ(shown.code, 0) << shown.err;
  // "b" passes 10 of 20 trials, which gives 50%.
  EXPECT_NE(shown.out.find("- cfg: 50.0% accuracy"), std::string::npos) << shown.out;
  EXPECT_EQ(korvex({"show", first, "--json"}).code, 0);

  CapturedRun diffed = korvex({"diff", first, second});
  EXPECT_EQ(diffed.code, 0) << diffed.err;
  // Going from 100% to 50% between the commits must be reported as WORSE.
  EXPECT_NE(diffed.out.find("WORSE"), std::string::npos) << diffed.out;

  // A 7-character prefix of the hash is enough to pin.
  ASSERT_EQ(korvex({"pin", first.substr(0, 7)}).code, 0);
  CapturedRun fetched = korvex({"fetch", "--pinned", "--out", "pinned.json"});
  ASSERT_EQ(fetched.code, 0) << fetched.err;
  // The fetched file must start with a pretty-printed array; rfind at position 0 is a prefix test.
  EXPECT_EQ(read_text_file(root_ / "work" / "pinned.json").rfind("[\n  {", 0), 0u);

  CapturedRun pruned = korvex({"prune", "--keep", "0"});
  EXPECT_EQ(pruned.code, 0) << pruned.err;
  // With none kept, only the pinned first commit is still listed.
  EXPECT_EQ(korvex({"list"}).out, first + "\n");

  CapturedRun refused = korvex({"save", "a.json", "--min-trials", "21"});
  // A refused save is a failure with code 1, not a usage error with code 2.
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("Baseline save failed: Only 20 trials (minimum 21)"),
            std::string::npos)
      << refused.err;
}

// A failure in git shows git's own output line by line, each later line after a mark, with its
// control characters shown visibly, never as one line holding "\n".
TEST(ReportStoreFailure, GitsOutputLineByLine) {
  struct Row {
    std::string message;
    std::string printed;
  };
  const Row rows[] = {
      {"No saved baseline.", "Failed: No saved baseline.\n"},
      {"Could not push; git said:\nremote: busy  \n ! [remote rejected] x\n::error::forged",
       "Failed: Could not push; git said:\n  | remote: busy  \n  |  ! [remote rejected] x\n"
       "  | ::error::forged\n"},
      {"one\n\ttab\x1b[31m\n", "Failed: one\n  | \\ttab\\x1b[31m\n"},
  };
  for (const Row& row : rows) {
    // The process id in the name keeps concurrent test processes apart.
    const std::filesystem::path captured =
        std::filesystem::temp_directory_path() / ("korvex-report-" + std::to_string(::getpid()));
    // Standard error is redirected at the descriptor level, so any write to descriptor 2 is
    // captured. It is restored before the file is read.
    const int saved_stderr = ::dup(2);
    const int file = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, 2);
    report_store_failure("Failed", row.message);
    ::dup2(saved_stderr, 2);
    ::close(file);
    ::close(saved_stderr);
    EXPECT_EQ(read_text_file(captured), row.printed) << row.message;
    std::filesystem::remove(captured);
  }
}

}  // namespace
}  // namespace korvex
