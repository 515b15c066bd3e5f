// prune-suite's dataset file: the retained trials, task by task in retention
// order, each written back whole with the number layout that keeps integral
// doubles as 3.0.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/main.h"
#include "support/capture.h"
#include "support/files.h"
#include "system/file_io.h"

namespace korvex {
namespace {

// Runs the command line with its output captured and dropped; gives the exit code.
int run_quietly(std::vector<std::string> args) {
  int code = 0;
  testing::capture_output([&] { code = run_command_line(std::move(args)); });
  return code;
}

// Task "steady" passes always (too easy); "coin" passes one in two (entropy 1); "lean" two in
// three (0.918); "bent" one in three (0.918, and "bent" sorts before "lean").
constexpr const char* kSuite = R"([
  {"taskId": "steady", "configId": "c", "model": "m", "provider": "p", "costUsd": 1, "passed": true},
  {"taskId": "lean", "configId": "c", "model": "m", "provider": "p", "costUsd": 0.5, "passed": true,
   "durationMs": 1200, "metadata": {"score": 3.0, "tags": []}, "custom": {"kept": true}},
  {"taskId": "coin", "configId": "c", "model": "m", "provider": "p", "costUsd": 2, "passed": false},
  {"taskId": "lean", "configId": "c", "model": "m", "provider": "p", "costUsd": 0.5, "passed": false},
  {"taskId": "bent", "configId": "c", "model": "m", "provider": "p", "costUsd": 0.25, "passed": true},
  {"taskId": "coin", "configId": "c", "model": "m", "provider": "p", "costUsd": 2, "passed": true},
  {"taskId": "lean", "configId": "c", "model": "m", "provider": "p", "costUsd": 0.5, "passed": true},
  {"taskId": "bent", "configId": "c", "model": "m", "provider": "p", "costUsd": 0.25, "passed": false},
  {"taskId": "bent", "configId": "c", "model": "m", "provider": "p", "costUsd": 0.25, "passed": false}
])";

class PruneSuiteDataset : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::fresh_test_directory("korvex-prune-suite").string();
    std::ofstream(path("suite.json")) << kSuite;
    std::ofstream(path("empty.json")) << "[]";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // The task ids and passes of the dataset file, in file order, one "task:passed" per trial.
  std::vector<std::string> trial_order(const std::string& text) const {
    std::vector<std::string> order;
    std::size_t at = 0;
    while ((at = text.find("\"taskId\": \"", at)) != std::string::npos) {
      at += 11;
      const std::string task = text.substr(at, text.find('"', at) - at);
      const std::size_t passed = text.find("\"passed\": ", at) + 10;
      order.push_back(task + ":" + text.substr(passed, text[passed] == 't' ? 4 : 5));
    }
    return order;
  }

  std::string dir_;
};

TEST_F(PruneSuiteDataset, RetainedTasksInEntropyOrderOrInInputOrder) {
  struct Case {
    const char* by_entropy;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {"true",
       {"coin:false", "coin:true", "bent:true", "bent:false", "bent:false", "lean:true",
        "lean:false", "lean:true"}},
      {"false",
       {"lean:true", "lean:false", "lean:true", "coin:false", "coin:true", "bent:true",
        "bent:false", "bent:false"}},
  };
  for (const Case& c : cases) {
    const std::string out = path(std::string("pruned-") + c.by_entropy + ".json");
    ASSERT_EQ(run_quietly({"korvex", "prune-suite", path("suite.json"), "--by-entropy",
                           c.by_entropy, "--out", out}),
              0);
    const auto text = read_file_bytes(out);
    ASSERT_TRUE(text.has_value()) << out;
    EXPECT_EQ(trial_order(*text), c.order) << "--by-entropy " << c.by_entropy;
  }
}

TEST_F(PruneSuiteDataset, TrialsAreWrittenBackWholeWithTheirNumberKinds) {
  ASSERT_EQ(run_quietly({"korvex", "prune-suite", path("suite.json"), "--min-pass", "0.6",
                         "--max-pass", "0.7", "--out", path("lean.json")}),
            0);
  EXPECT_EQ(read_file_bytes(path("lean.json")).value_or("<none>"),
            R"([
  {
    "taskId": "lean",
    "configId": "c",
    "model": "m",
    "provider": "p",
    "costUsd": 0.5,
    "passed": true,
    "durationMs": 1200,
    "metadata": {
      "score": 3.0,
      "tags": []
    },
    "custom": {
      "kept": true
    }
  },
  {
    "taskId": "lean",
    "configId": "c",
    "model": "m",
    "provider": "p",
    "costUsd": 0.5,
    "passed": false
  },
  {
    "taskId": "lean",
    "configId": "c",
    "model": "m",
    "provider": "p",
    "costUsd": 0.5,
    "passed": true
  }
]
)");
}

TEST_F(PruneSuiteDataset, NothingRetainedWritesAnEmptyArrayAndNoTrialsWriteNoFile) {
  ASSERT_EQ(run_quietly({"korvex", "prune-suite", path("suite.json"), "--min-trials", "9", "--out",
                         path("none.json")}),
            0);
  EXPECT_EQ(read_file_bytes(path("none.json")).value_or("<none>"), "[]\n");

  ASSERT_EQ(run_quietly({"korvex", "prune-suite", path("empty.json"), "--out", path("x.json")}), 0);
  EXPECT_FALSE(std::filesystem::exists(path("x.json")));
}

}  // namespace
}  // namespace korvex

namespace korvex {
namespace {

// A dataset that cannot be written whole (here past the file size limit) leaves the old one as
// it was, never emptied or cut short, and no temporary file beside it. The write runs in a child
// process so that the limit does not reach the test.
TEST_F(PruneSuiteDataset, AFailedWriteLeavesTheOldDatasetWhole) {
  const std::string out = path("dataset.json");
  std::ofstream(out) << "[\"old dataset\"]\n";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64, 64};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::_exit(run_quietly({"korvex", "prune-suite", path("suite.json"), "--out", out}));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(read_file_bytes(out).value_or("<none>"), "[\"old dataset\"]\n");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"dataset.json", "empty.json", "suite.json"}));
}

}  // namespace
}  // namespace korvex
