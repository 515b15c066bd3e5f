#pragma once

// A throw-away git world for the baseline store tests: a bare repository as
// "origin" and a working clone with commits, in a temporary directory, with
// HOME, XDG_CONFIG_HOME, system config and identity variables set so that no
// configuration of the machine leaks in.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "baseline/git_runner.h"
#include "baseline/store_settings.h"
#include "support/environment.h"
#include "support/files.h"

namespace korvex::testing {

class GitWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fresh_test_directory("korvex_git");
    std::filesystem::create_directories(root_ / "home");
    std::filesystem::create_directories(root_ / "tmp");
    env_.set("HOME", (root_ / "home").string());
    env_.set("XDG_CONFIG_HOME", (root_ / "home" / ".config").string());
    env_.set("GIT_CONFIG_NOSYSTEM", "1");
    env_.set("GIT_CONFIG_GLOBAL", std::nullopt);
    env_.set("TMPDIR", (root_ / "tmp").string());
    for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GITHUB_BASE_REF",
                             "CI_MERGE_REQUEST_TARGET_BRANCH_NAME", "GITHUB_SHA", "CI_COMMIT_SHA",
                             "BUILDKITE_COMMIT", "GIT_COMMIT"}) {
      env_.set(name, std::nullopt);
    }
    set_identity(true);
    git(root_.string(), {"init", "--quiet", "--bare", "origin.git"});
    git(root_.string(), {"init", "--quiet", "-b", "main", "work"});
    git(work(), {"remote", "add", "origin", origin()});
    git(work(), {"config", "user.name", "Test Author"});
    git(work(), {"config", "user.email", "test@example.com"});
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // The author and committer variables (for the commits the tests make
  // themselves), or none of them.
  void set_identity(bool present) {
    for (const char* name : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"}) {
      env_.set(name, present ? std::optional<std::string>("Test Author") : std::nullopt);
    }
    for (const char* name : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"}) {
      env_.set(name, present ? std::optional<std::string>("test@example.com") : std::nullopt);
    }
  }

  std::string git(const std::string& dir, const std::vector<std::string>& args) {
    auto result = run_git(dir, args);
    EXPECT_TRUE(result.has_value()) << "git failed: " << result.error();
    return result.value_or("");
  }

  // Makes a commit on the working clone's current branch and gives its id.
  std::string commit(const std::string& message) {
    git(work(), {"commit", "--quiet", "--allow-empty", "-m", message});
    return git(work(), {"rev-parse", "HEAD"});
  }

  std::string work() const { return (root_ / "work").string(); }
  std::string origin() const { return (root_ / "origin.git").string(); }

  StoreOptions store(const std::string& suite = "default") const {
    return StoreOptions{work(), "origin", "korvex/baselines", suite};
  }
  StoreSettings settings(const std::string& suite = "default") const {
    return StoreSettings{work(), "origin", "korvex/baselines", suite};
  }

  EnvGuard env_;
  std::filesystem::path root_;
};

}  // namespace korvex::testing
