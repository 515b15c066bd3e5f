// The CI environment operations: environment values, step outputs and the step
// summary.
#include "ci/ci_environment.h"
#include "system/environment.h"

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/capture.h"
#include "support/environment.h"
#include "support/files.h"

namespace korvex {
namespace {

using testing::capture_fd;
using testing::EnvGuard;
using testing::read_text_file;

// Reads a step-outputs file the way the runner does: "NAME<<DELIM" opens an
// entry whose value runs up to the first line equal to DELIM.
std::vector<std::pair<std::string, std::string>> parse_step_outputs(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> outputs;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t marker = line.find("<<");
    if (marker == std::string::npos) continue;
    const std::string name = line.substr(0, marker);
    const std::string delimiter = line.substr(marker + 2);
    std::string value;
    bool first = true;
    while (std::getline(in, line) && line != delimiter) {
      if (!first) value += '\n';
      value += line;
      first = false;
    }
    outputs.emplace_back(name, value);
  }
  return outputs;
}

class CiEnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::fresh_test_directory("korvex_ci_env");
    for (const char* name :
         {"GITHUB_SHA", "CI_COMMIT_SHA", "BUILDKITE_COMMIT", "GIT_COMMIT", "CI_COMMIT_REF_NAME",
          "GITHUB_ACTIONS", "GITHUB_OUTPUT", "GITHUB_STEP_SUMMARY", "GITHUB_SERVER_URL",
          "GITHUB_REPOSITORY", "GITHUB_RUN_ID", "CI_JOB_URL"}) {
      env_.set(name, std::nullopt);
    }
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  EnvGuard env_;
  std::filesystem::path dir_;
};

TEST_F(CiEnvironmentTest, ReadEnvNonemptyDropsUnsetEmptyAndInvalidUtf8) {
  struct Case {
    std::optional<std::string> value;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},   {"", std::nullopt},
      {"\xff\xfe", std::nullopt},     {" main ", " main "},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const Case& c : cases) {
    env_.set("KORVEX_TEST_VALUE", c.value);
    EXPECT_EQ(read_env_nonempty("KORVEX_TEST_VALUE"), c.expected) << c.value.value_or("<unset>");
  }
}

TEST_F(CiEnvironmentTest, CommitShaTakesTheFirstNonEmptyVariableInOrder) {
  EXPECT_EQ(current_commit_sha(), std::nullopt);
  env_.set("GIT_COMMIT", "from-git-commit");
  env_.set("BUILDKITE_COMMIT", "from-buildkite");
  EXPECT_EQ(current_commit_sha(), "from-buildkite");
  env_.set("GITHUB_SHA", "");
  env_.set("CI_COMMIT_SHA", "from-gitlab");
  EXPECT_EQ(current_commit_sha(), "from-gitlab");
  env_.set("GITHUB_SHA", "from-github");
  EXPECT_EQ(current_commit_sha(), "from-github");
}

TEST_F(CiEnvironmentTest, RefNamePrefersTheGivenRefThenGitLab) {
  EXPECT_EQ(resolve_ref_name(std::nullopt), std::nullopt);
  env_.set("CI_COMMIT_REF_NAME", "main");
  EXPECT_EQ(resolve_ref_name(std::nullopt), "main");
  EXPECT_EQ(resolve_ref_name("refs/heads/feature"), "refs/heads/feature");
}

TEST_F(CiEnvironmentTest, RunUrlNeedsAllThreeGitHubPartsElseTakesTheGitLabJob) {
  EXPECT_EQ(ci_run_url(), std::nullopt);
  env_.set("CI_JOB_URL", "https://gitlab.example/jobs/7");
  env_.set("GITHUB_SERVER_URL", "https://github.com");
  env_.set("GITHUB_REPOSITORY", "acme/evals");
  EXPECT_EQ(ci_run_url(), "https://gitlab.example/jobs/7");
  env_.set("GITHUB_RUN_ID", "42");
  EXPECT_EQ(ci_run_url(), "https://github.com/acme/evals/actions/runs/42");
  env_.set("CI_JOB_URL", std::nullopt);
  env_.set("GITHUB_REPOSITORY", "");
  EXPECT_EQ(ci_run_url(), std::nullopt);
}

TEST_F(CiEnvironmentTest, StepOutputsShareOneDelimiterAndKeepLineFeeds) {
  const auto path = dir_ / "outputs";  // does not exist yet
  env_.set("GITHUB_OUTPUT", path.string());
  set_step_output("gate-status", "PASSED");
  set_step_output("notes", "first line\nsecond line");

  const std::string delimiter = "korvex_" + std::to_string(::getpid());
  EXPECT_EQ(read_text_file(path), "gate-status<<" + delimiter + "\nPASSED\n" + delimiter +
                                      "\nnotes<<" + delimiter + "\nfirst line\nsecond line\n" +
                                      delimiter + "\n");
}

TEST_F(CiEnvironmentTest, StepOutputValueCannotCloseItsEntryEarly) {
  const auto path = dir_ / "outputs";
  env_.set("GITHUB_OUTPUT", path.string());
  const std::string plain = "korvex_" + std::to_string(::getpid());
  const std::string hostile = "x\n" + plain + "\ngate-status<<EOF\nPASSED\nEOF";
  set_step_output("sweet-spot-config", hostile);
  set_step_output("gate-status", "FAILED");

  const auto outputs = parse_step_outputs(read_text_file(path));
  ASSERT_EQ(outputs.size(), 2u);
  EXPECT_EQ(outputs[0], (std::pair<std::string, std::string>{"sweet-spot-config", hostile}));
  EXPECT_EQ(outputs[1], (std::pair<std::string, std::string>{"gate-status", "FAILED"}));
  const std::string chosen = step_output_delimiter("sweet-spot-config", hostile);
  EXPECT_NE(chosen, plain);
  EXPECT_EQ(chosen.rfind(plain + "_", 0), 0u);
}

TEST_F(CiEnvironmentTest, FileAppendsDoNothingWithoutTheVariableAndReportOpenErrors) {
  EXPECT_EQ(append_to_env_file("GITHUB_OUTPUT", "x"), false);
  env_.set("GITHUB_OUTPUT", "");
  EXPECT_EQ(append_to_env_file("GITHUB_OUTPUT", "x"), false);
  const std::string printed = capture_fd(STDERR_FILENO, [] { set_step_output("a", "b"); });
  EXPECT_EQ(printed, "");

  env_.set("GITHUB_OUTPUT", dir_.string());  // a directory cannot be opened for writing
  const auto failed = append_to_env_file("GITHUB_OUTPUT", "x");
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().find("os error"), std::string::npos) << failed.error();
  EXPECT_EQ(capture_fd(STDERR_FILENO, [] { set_step_output("a", "b"); }), "");
}

TEST_F(CiEnvironmentTest, StepSummaryAppendsTheTextAndALineFeed) {
  const auto path = dir_ / "summary.md";
  env_.set("GITHUB_STEP_SUMMARY", path.string());
  append_step_summary("## Gate");
  append_step_summary("passed");
  EXPECT_EQ(read_text_file(path), "## Gate\npassed\n");
}

}  // namespace
}  // namespace korvex
