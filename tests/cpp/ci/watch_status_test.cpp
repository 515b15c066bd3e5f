/*
 * Tests the watch status file: the pretty-printed JSON text of a WatchStatus, the rule for when a
 * run counts as complete, writing the file over an older one and reading its "complete" member
 * back, and the messages for unwritable, absent or unparsable files. The StatusDirectory fixture
 * gives each test a fresh directory and removes it afterwards, so entry_count measures exactly
 * what the writer left behind. The file tests pair write_watch_status with read_status_complete,
 * and use read_file_bytes to see the raw text between them.
 */
#include "ci/watch_status.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "records/json_writer.h"
#include "system/file_io.h"

namespace korvex {
namespace {

class StatusDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX of the buffer in place, so after the call pattern names
    // the created directory; the ASSERT stops the test if no directory could be made.
    std::string pattern = ::testing::TempDir() + "/korvex-watch-status-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  // remove_all takes the directory with everything a test wrote into it, so no test sees another's
  // files.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void put(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  // Counts only the direct entries of the directory; the tests use it to prove that no temporary
  // or partial file is left next to the target.
  std::size_t entry_count() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir_),
                                                  std::filesystem::directory_iterator()));
  }

  std::string dir_;
};

TEST(WatchStatusText, IsTheFourMembersPrettyPrintedWithALineBreak) {
  // finishedAt is given explicitly so the whole text is fixed; the members come out in the order
  // complete, action, candidateTrials, finishedAt, with two-space indentation and a final newline.
  const WatchStatus status{false, EarlyStopAction::StopWorseThanBaseline, 37,
                           "2026-05-04T09:30:00.000Z"};
  EXPECT_EQ(watch_status_text(status),
            "{\n"
            "  \"complete\": false,\n"
            "  \"action\": \"STOP_WORSE_THAN_BASELINE\",\n"
            "  \"candidateTrials\": 37,\n"
            "  \"finishedAt\": \"2026-05-04T09:30:00.000Z\"\n"
            "}\n");
}

TEST(WatchRunComplete, OnlyACleanExitWithoutAStopIsComplete) {
  struct Case {
    EarlyStopAction action;
    bool command_completed;
    int exit_code;
    bool complete;
  };
  // Only the first row, Continue with a completed command and exit code 0, is complete; a nonzero
  // exit, a command that did not complete, or any stop action makes it false.
  const Case cases[] = {
      {EarlyStopAction::Continue, true, 0, true},
      {EarlyStopAction::Continue, true, 7, false},
      // No command, failed start, SIGTERM sent, killed by a signal, failed wait:
      // the caller passes command_completed false; the exit code is then ignored.
      {EarlyStopAction::Continue, false, 0, false},
      {EarlyStopAction::StopBetterThanBaseline, true, 0, false},
      {EarlyStopAction::StopBudgetExceeded, true, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(watch_run_complete(c.action, c.command_completed, c.exit_code), c.complete)
        << to_text(c.action) << " " << c.command_completed << " " << c.exit_code;
  }
}

TEST_F(StatusDirectory, WrittenFileReplacesAnOldOneAndReadsBack) {
  const std::string status = path("status.json");
  // The old content is longer than the new status, so a writer that overwrote in place without
  // truncating would leave trailing bytes and the regex below would not match.
  put("status.json", "an older, much longer file that must not leave a tail behind ...........");
  EXPECT_TRUE(write_watch_status(status, EarlyStopAction::Continue, 0, true, 0).has_value());

  const auto bytes = read_file_bytes(status);
  ASSERT_TRUE(bytes.has_value());
  // finishedAt is the current time, so only its shape is checked: UTC with exactly three digits of
  // milliseconds.
  EXPECT_TRUE(std::regex_match(*bytes, std::regex("\\{\n  \"complete\": true,\n  \"action\": "
                                                  "\"CONTINUE\",\n  \"candidateTrials\": 0,\n  "
                                                  "\"finishedAt\": \"\\d{4}-\\d\\d-\\d\\dT\\d\\d:"
                                                  "\\d\\d:\\d\\d\\.\\d{3}Z\"\n\\}\n")))
      << *bytes;
  EXPECT_EQ(entry_count(), 1u) << "no temporary file is left behind";

  // The result has two layers: the outer one fails for an unreadable or unparsable file, the inner
  // one is empty when the member is absent.
  const auto complete = read_status_complete(status);
  ASSERT_TRUE(complete.has_value());
  ASSERT_TRUE(complete->has_value());
  EXPECT_EQ(**complete, boost::json::value(true));

  struct stat info{};
  ASSERT_EQ(::stat(status.c_str(), &info), 0);
  // The umask can only be read by setting it, so it is set to 0 and at once restored; the file
  // must have mode 0666 less the umask, e.g. 0644 under umask 022.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST_F(StatusDirectory, NoPathWritesNothing) {
  // With no path the call still succeeds and creates nothing.
  EXPECT_TRUE(write_watch_status(std::nullopt, EarlyStopAction::Continue, 3, true, 0).has_value());
  EXPECT_EQ(entry_count(), 0u);
}

TEST_F(StatusDirectory, UnwritablePathsFailWithTheMessage) {
  ::mkdir(path("taken").c_str(), 0700);
  for (const std::string& name : {std::string("missing/status.json"), std::string("taken")}) {
    const std::string target = path(name);
    const auto written = write_watch_status(target, EarlyStopAction::Continue, 1, true, 0);
    ASSERT_FALSE(written.has_value()) << name;
    const std::string& err = written.error();
    // rfind from position 0 returns 0 only when the message starts with this prefix.
    EXPECT_EQ(err.rfind("Could not write status file " + target + ": ", 0), 0u) << err;
    EXPECT_NE(err.find("(os error "), std::string::npos) << err;
  }
  // The failed writes create neither the missing parent nor any other entry, and leave the "taken"
  // directory in place.
  EXPECT_FALSE(std::filesystem::exists(path("missing")));
  EXPECT_TRUE(std::filesystem::is_directory(path("taken")));
  EXPECT_EQ(entry_count(), 1u);
}

TEST_F(StatusDirectory, ReadsTheCompleteMemberWhateverItHolds) {
  struct Case {
    const char* content;
    const char* complete;  // compact JSON of the member; nullptr when it is missing
  };
  // The member comes back as raw JSON whatever its type: a string "true" or the number 1 is not
  // converted. Only a top-level object holding the member yields a value; an array or a scalar at
  // top level gives an empty result, not an error.
  const Case cases[] = {
      {"{\"complete\": true, \"action\": \"CONTINUE\"}", "true"},
      {"{\"complete\": false}", "false"},
      {"{\"complete\": \"true\"}", "\"true\""},
      {"{\"complete\": 1}", "1"},
      {"{\"complete\": null}", "null"},
      {"{\"action\": \"CONTINUE\"}", nullptr},
      {"[{\"complete\": true}]", nullptr},
      {"true", nullptr},
  };
  for (const Case& c : cases) {
    put("s.json", c.content);
    const auto read = read_status_complete(path("s.json"));
    ASSERT_TRUE(read.has_value()) << c.content << ": " << read.error();
    if (c.complete == nullptr) {
      EXPECT_FALSE(read->has_value()) << c.content;
    } else {
      ASSERT_TRUE(read->has_value()) << c.content;
      EXPECT_EQ(to_json_text(**read, false), c.complete) << c.content;
    }
  }
}

TEST_F(StatusDirectory, UnreadableOrInvalidFilesGiveTheirMessages) {
  struct Case {
    const char* name;
    const char* content;  // nullptr: the file is not created
    const char* message;  // with {} for the path
  };
  // latin1.json is reported as not found, like the absent file, while the truncated, bom and empty
  // files are parse errors.
  const Case cases[] = {
      {"absent.json", nullptr, "Status file not found: {}."},
      {"latin1.json", "{\"complete\": \"caf\xE9\"}", "Status file not found: {}."},
      {"truncated.json", "{\"complete\": tr", "Could not parse status file: {}."},
      {"bom.json", "\xEF\xBB\xBF{\"complete\": true}", "Could not parse status file: {}."},
      {"empty.json", "", "Could not parse status file: {}."},
  };
  for (const Case& c : cases) {
    if (c.content != nullptr) put(c.name, c.content);
    const std::string target = path(c.name);
    const auto read = read_status_complete(target);
    ASSERT_FALSE(read.has_value()) << c.name;
    std::string expected = c.message;
    // Puts the full path in place of the {} placeholder.
    expected.replace(expected.find("{}"), 2, target);
    EXPECT_EQ(read.error(), expected);
  }
  // A directory at the path is reported as not found.
  const auto directory = read_status_complete(dir_);
  ASSERT_FALSE(directory.has_value());
  EXPECT_EQ(directory.error(), "Status file not found: " + dir_ + ".");
}

}  // namespace
}  // namespace korvex
