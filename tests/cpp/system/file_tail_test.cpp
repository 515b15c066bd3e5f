/*
 * Follows a file that grows by appends. read_appended_bytes reads from the saved offset into
 * pending bytes. take_each_line then hands out each line that has its line feed and keeps the rest
 * pending. On the final take it also hands out the unterminated rest. A single mark at the very
 * start of the file is dropped, and bytes before the offset are never read again.
 */
#include "system/file_tail.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"

namespace korvex {
namespace {

using Lines = std::vector<std::string>;

class FileTailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::fresh_test_directory("korvex-file-tail").string();
    tail_.path = dir_ + "/results.jsonl";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void append(const std::string& bytes) {
    std::ofstream(tail_.path, std::ios::binary | std::ios::app) << bytes;
  }
  void rewrite(const std::string& bytes) {
    std::ofstream(tail_.path, std::ios::binary | std::ios::trunc) << bytes;
  }
  // One polling round: read first, then take, because take only sees bytes already read.
  Lines next(bool final = false) {
    read_appended_bytes(tail_);
    Lines lines;
    take_each_line(tail_, final, [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
  }

  std::string dir_;
  FileTail tail_;
};

TEST_F(FileTailTest, AppendedChunksGiveEachLineOnceItsLineFeedArrives) {
  EXPECT_EQ(next(), Lines{}) << "the file does not exist yet";
  EXPECT_EQ(tail_.offset, 0u);

  append("first\nsec");
  EXPECT_EQ(next(), Lines{"first"});
  EXPECT_EQ(tail_.pending, "sec");
  EXPECT_EQ(next(), Lines{}) << "nothing new";

  append("ond\r\n\n  \nthi");
  EXPECT_EQ(next(), (Lines{"second\r", "", "  "})) << "carriage returns and blank lines stay";
  append("rd");
  EXPECT_EQ(next(true), Lines{"third"}) << "the final read takes the unterminated rest";
  EXPECT_EQ(tail_.pending, "");
  // The offset counts every byte read: 9 + 12 + 2 = 23.
  EXPECT_EQ(tail_.offset, 23u);
}

TEST_F(FileTailTest, ACharacterSplitAcrossReadsStaysWholeBytes) {
  append("caf\xC3");
  EXPECT_EQ(next(), Lines{});
  append("\xA9\n");
  // A partial multi-byte character waits in pending until its line completes.
  EXPECT_EQ(next(), Lines{"caf\xC3\xA9"});
}

TEST_F(FileTailTest, AByteOrderMarkAtTheStartOfTheFileIsNotPartOfTheFirstLine) {
  append("\xEF\xBB");
  EXPECT_EQ(next(), Lines{}) << "half a mark waits for the rest";
  append("\xBF{\"a\":1}");
  EXPECT_EQ(next(), Lines{});
  EXPECT_EQ(tail_.pending, "{\"a\":1}");
  append("\n\xEF\xBB\xBF{}\n");
  EXPECT_EQ(next(), (Lines{"{\"a\":1}", "\xEF\xBB\xBF{}"})) << "a mark further on stays";

  rewrite("");
  // The tail state is reset to an empty pending and offset 0, so the file counts as starting
  // again.
  tail_ = FileTail{tail_.path, {}, 0};
  append("\xEF\xBB\xBF\xEF\xBB\xBF\n\xEF\xBB\xBF");
  // Only the first mark is dropped. The second one forms a line, and the trailing mark comes out
  // on the final take.
  EXPECT_EQ(next(true), (Lines{"\xEF\xBB\xBF", "\xEF\xBB\xBF"})) << "one mark only";
}

TEST_F(FileTailTest, AShrunkFileGivesNothingUntilItGrowsPastTheOffset) {
  append("0123456789\n");
  EXPECT_EQ(next(), Lines{"0123456789"});
  rewrite("abc\n");
  EXPECT_EQ(next(), Lines{});
  // The offset stays at 11 after the file shrinks. When the file regrows to 17 bytes, only the
  // bytes from 11 onward are read.
  EXPECT_EQ(tail_.offset, 11u);
  rewrite("abcdefghijk-tail\n");
  EXPECT_EQ(next(), Lines{"-tail"}) << "only the bytes beyond the old offset";
}

TEST_F(FileTailTest, UnreadablePathsReadNothingButPendingBytesStillCount) {
  append("held");
  EXPECT_EQ(next(), Lines{});
  std::filesystem::remove(tail_.path);
  // The final take still hands out the pending bytes after the file is gone.
  EXPECT_EQ(next(true), Lines{"held"}) << "a missing file at the end still ends the last line";

  tail_ = FileTail{dir_, {}, 0};  // a directory: opens, but reads fail
  // Here the final take gives a single empty line, and the offset stays at 0.
  EXPECT_EQ(next(true), Lines{""});
  EXPECT_EQ(tail_.offset, 0u);
}

}  // namespace
}  // namespace korvex
