// The baseline command in-process, every subcommand once against a real
// repository, so that the sanitizer build runs the handler too. The exact
// texts are pinned by the end-to-end tests (tests/python).

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../baseline/git_fixture.h"
#include "cli/main.h"

namespace korvex {
namespace {

using testing_support::GitWorld;
using testing_support::read_file;
using testing_support::write_file;

// Exit code and captured standard output and error of one in-process run; code starts at -1 so a
// run that never set it stands out.
struct CommandRun {
  int code = -1;
  std::string out;
  std::string err;
};

std::string read_all(std::FILE* file) {
  std::string text;
  // The command's writes leave the position at the end, so it is rewound before reading; fread
  // returns 0 at end of file, ending the loop.
  std::rewind(file);
  char buffer[4096];
  for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    text.append(buffer, count);
  }
  return text;
}

class BaselineCommandTest : public GitWorld {
 protected:
  void SetUp() override {
    GitWorld::SetUp();
    previous_ = std::filesystem::current_path();
    // Commands run against the current directory, so each test moves into the repository's work
    // tree and TearDown moves back, keeping later tests unaffected.
    std::filesystem::current_path(work());
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    GitWorld::TearDown();
  }

  CommandRun korvex(std::vector<std::string> args) {
    args.insert(args.begin(), {"korvex", "baseline"});
    // Flushing before redirecting keeps earlier buffered output out of the capture; flushing after
    // the run pushes the command's buffered output into the temporary files before descriptors 1
    // and 2 are restored from the saved copies.
    std::fflush(nullptr);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int saved_out = ::dup(1);
    const int saved_err = ::dup(2);
    ::dup2(::fileno(out), 1);
    ::dup2(::fileno(err), 2);
    CommandRun run;
    run.code = run_command_line(args);
    std::fflush(nullptr);
    ::dup2(saved_out, 1);
    ::dup2(saved_err, 2);
    ::close(saved_out);
    ::close(saved_err);
    run.out = read_all(out);
    run.err = read_all(err);
    std::fclose(out);
    std::fclose(err);
    return run;
  }

  // A native results file of one configuration, one trial per outcome.
  void results(const std::string& name, const std::vector<bool>& outcomes) {
    // Builds a JSON array with one trial per outcome, task ids t0, t1 and so on, all for config
    // cfg at a cost of 0.01.
    std::string text = "[";
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      if (i) text += ",";
      text += "{\"taskId\":\"t" + std::to_string(i) +
              "\",\"configId\":\"cfg\",\"configName\":\"cfg\",\"costUsd\":0.01,\"passed\":" +
              (outcomes[i] ? "true" : "false") + "}";
    }
    write_file(root_ / "work" / name, text + "]");
  }

  std::filesystem::path previous_;
};

TEST_F(BaselineCommandTest, EverySubcommandAgainstOneRepository) {
  const std::string first = commit("first");
  EXPECT_EQ(korvex({"list"}).code, 0);
  results("a.json", std::vector<bool>(20, true));
  CommandRun saved = korvex({"save", "a.json"});
  ASSERT_EQ(saved.code, 0) << saved.err;
  EXPECT_NE(saved.out.find(first.substr(0, 12)), std::string::npos) << saved.out;

  const std::string second = commit("second");
  std::vector<bool> worse(20, true);
  // The first 10 of 20 trials fail, which is the 50.0% accuracy the show output is checked for
  // below.
  for (std::size_t i = 0; i < 10; ++i) worse[i] = false;
  results("b.json", worse);
  ASSERT_EQ(korvex({"save", "b.json", "--suite", "default-pending"}).code, 0);
  CommandRun promoted = korvex({"promote", second, "--to", "HEAD"});
  ASSERT_EQ(promoted.code, 0) << promoted.err;

  // Both saved commits are listed, in sorted order, hence min before max.
  EXPECT_EQ(korvex({"list"}).out, std::min(first, second) + "\n" + std::max(first, second) + "\n");
  CommandRun shown = korvex({"show", "latest"});
  EXPECT_EQ(shown.code, 0) << shown.err;
  EXPECT_NE(shown.out.find("- cfg: 50.0% accuracy"), std::string::npos) << shown.out;
  EXPECT_EQ(korvex({"show", first, "--json"}).code, 0);

  CommandRun diffed = korvex({"diff", first, second});
  EXPECT_EQ(diffed.code, 0) << diffed.err;
  EXPECT_NE(diffed.out.find("WORSE"), std::string::npos) << diffed.out;

  ASSERT_EQ(korvex({"pin", first.substr(0, 7)}).code, 0);
  CommandRun fetched = korvex({"fetch", "--pinned", "--out", "pinned.json"});
  ASSERT_EQ(fetched.code, 0) << fetched.err;
  EXPECT_EQ(read_file(root_ / "work" / "pinned.json").rfind("[\n  {", 0), 0u);

  // With zero kept, only first, pinned above, is still listed afterwards.
  CommandRun pruned = korvex({"prune", "--keep", "0"});
  EXPECT_EQ(pruned.code, 0) << pruned.err;
  EXPECT_EQ(korvex({"list"}).out, first + "\n");

  // a.json holds 20 trials, so a minimum of 21 refuses the save with exit code 1.
  CommandRun refused = korvex({"save", "a.json", "--min-trials", "21"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("Baseline save failed: Only 20 trials (minimum 21)"),
            std::string::npos)
      << refused.err;
}

}  // namespace
}  // namespace korvex
