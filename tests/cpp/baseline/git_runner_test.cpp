// The git runner: output and error texts, input and output pipes, start
// failures. A fake `git` on PATH plays the child for the failure paths.
#include "baseline/git_runner.h"

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/git_fixture.h"

namespace korvex {
namespace {

using testing::GitWorld;
using testing::write_text_file;

class GitRunnerTest : public GitWorld {
 protected:
  // Installs a fake git that runs the shell snippet, with PATH reduced to it.
  void fake_git(const std::string& script) {
    write_text_file(root_ / "bin" / "git", "#!/bin/sh\n" + script, true);
    env_.set("PATH", (root_ / "bin").string() + ":/usr/bin:/bin");
  }
};

TEST_F(GitRunnerTest, OutcomesOfTheChild) {
  struct Case {
    const char* script;
    std::vector<std::string> args;
    std::expected<std::string, std::string> expected;
  };
  const Case cases[] = {
      {"printf '  \\t a line  \\n\\n'", {"x"}, std::string("a line")},
      {"exit 0", {"x"}, std::string("")},
      {"printf 'fatal: bad thing\\n' >&2; exit 128", {"x"}, std::unexpected("fatal: bad thing")},
      {"printf 'printed on stdout'; exit 1",
       {"config", "user.name"},
       std::unexpected("git config user.name failed")},
      {"kill -KILL $$", {"show", "a b"}, std::unexpected("git show a b failed")},
      // A silent failure names the command without a remote's credentials, and shows control
      // characters visibly.
      {"exit 2",
       {"ls-remote", "https://user:secret@example.com/r.git", "a\nb"},
       std::unexpected("git ls-remote https://***@example.com/r.git a\\nb failed")},
      {"printf 'caf\\351 \\377x'", {"x"}, std::string("caf\xEF\xBF\xBD \xEF\xBF\xBDx")},
      {"printf 'bad \\377' >&2; exit 2", {"x"}, std::unexpected("bad \xEF\xBF\xBD")},
      // Every command runs with submodule recursion off; a fetch says so on its own line too.
      {"printf '%s|' \"$@\"",
       {"a b", "--end-of-options", "", "c"},
       std::string("-c|submodule.recurse=false|a b|--end-of-options||c|")},
      {"printf '%s|' \"$@\"",
       {"fetch", "--quiet", "origin"},
       std::string("-c|submodule.recurse=false|fetch|--no-recurse-submodules|--quiet|origin|")},
  };
  for (const Case& c : cases) {
    fake_git(std::string(c.script) + "\n");
    EXPECT_EQ(run_git(work(), c.args), c.expected) << c.script;
  }
}

TEST_F(GitRunnerTest, ExtraVariablesOverrideInheritedOnes) {
  fake_git("printf '%s/%s' \"$KORVEX_A\" \"$HOME\"\n");
  env_.set("KORVEX_A", "inherited");
  EXPECT_EQ(run_git(work(), {}, std::nullopt, {{"KORVEX_A", "extra"}}),
            "extra/" + (root_ / "home").string());
  EXPECT_EQ(run_git(work(), {}), "inherited/" + (root_ / "home").string());
}

TEST_F(GitRunnerTest, StandardInputIsTheTextOrTheNullDevice) {
  fake_git("cat\n");
  EXPECT_EQ(run_git(work(), {}, std::string("fed through stdin\n")), "fed through stdin");
  EXPECT_EQ(run_git(work(), {}), "");
  EXPECT_EQ(run_git(work(), {}, std::string()), "");
}

TEST_F(GitRunnerTest, LargeInputAndBothOutputsFlowTogether) {
  // The child echoes its input to stdout and writes a megabyte to stderr
  // before it reads anything: every pipe fills up at some point.
  fake_git(
      "head -c 1048576 /dev/zero | tr '\\0' e >&2\n"
      "cat\n"
      "exit 3\n");
  const std::string input(4 << 20, 'i');
  const auto result = run_git(work(), {}, input);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), std::string(1048576, 'e'));

  fake_git("head -c 1048576 /dev/zero | tr '\\0' e >&2\ncat\n");
  EXPECT_EQ(run_git(work(), {}, input), input);
}

TEST_F(GitRunnerTest, InputTheChildNeverReadsIsDropped) {
  fake_git("exec 0<&-\necho done\n");
  EXPECT_EQ(run_git(work(), {}, std::string(8 << 20, 'x')), "done");
  fake_git("exec 0<&-\nexit 5\n");
  EXPECT_EQ(run_git(work(), {"hash-object"}, std::string(8 << 20, 'x')),
            std::unexpected("git hash-object failed"));
}

TEST_F(GitRunnerTest, StartFailuresNameTheSystemError) {
  env_.set("PATH", (root_ / "empty").string());
  EXPECT_EQ(run_git(work(), {"status"}),
            std::unexpected("Failed to run git: No such file or directory (os error 2)"));
  env_.set("PATH", "/usr/bin:/bin");
  EXPECT_EQ(run_git((root_ / "missing").string(), {"status"}),
            std::unexpected("Failed to run git: No such file or directory (os error 2)"));
}

TEST_F(GitRunnerTest, UnsetIdentityIsAFailureWithoutOutput) {
  EXPECT_EQ(run_git(origin(), {"config", "user.name"}),
            std::unexpected("git config user.name failed"));
}

}  // namespace
}  // namespace korvex
