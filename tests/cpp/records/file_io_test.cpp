/*
 * Tests reading a whole file into a string and replacing a file's content. read_file_bytes returns
 * the bytes or an errno value and can leave a requested amount of spare capacity after them. It is
 * tried on regular files of sizes around 65536 bytes, on a pipe that reports no size, and on
 * failing paths. replace_file returns 0 or an errno value. The ReplaceFile fixture gives each test
 * a fresh directory and lists its names afterwards. The tests show that replacing keeps the mode,
 * writes through a symlink, writes into a FIFO, and leaves no temporary file on success or on
 * failure.
 */
#include "records/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace korvex {
namespace {

std::string pattern_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  // Each byte depends on its index, and a small term grows every seven bytes, so a misplaced or
  // repeated chunk would not compare equal. For example, index 7 gives (917 + 1) & 0xFF = 150.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return bytes;
}

// Regular files of sizes around the first buffer and its growth read back
// exactly, with the spare room asked for after them.
TEST(ReadFileBytes, RegularFilesReadWhole) {
  const auto directory = std::filesystem::temp_directory_path() /
                         ("korvex-file-io-" + std::to_string(::getpid()));
  std::filesystem::create_directories(directory);
  // The sizes are empty, one byte, just below 65536, at it and just above it, and (5 << 20) + 3 =
  // 5242883 bytes. Each is read with no spare room and with 64 bytes.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65535},
                                 std::size_t{65536}, std::size_t{65537},
                                 std::size_t{(5 << 20) + 3}}) {
    const std::string path = (directory / ("f" + std::to_string(size))).string();
    const std::string bytes = pattern_bytes(size);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
    for (const std::size_t spare : {std::size_t{0}, std::size_t{64}}) {
      const auto read = read_file_bytes(path, spare);
      ASSERT_TRUE(read.has_value()) << size;
      EXPECT_TRUE(*read == bytes) << size;
      // The room past the size must cover the request, so that many bytes can be appended without
      // the string growing.
      EXPECT_GE(read->capacity() - read->size(), spare) << size;
    }
  }
  std::filesystem::remove_all(directory);
}

// A pipe reports no size: the buffer grows as the bytes arrive.
TEST(ReadFileBytes, PipesReadUntilEndOfFile) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string bytes = pattern_bytes(300000);
  // The writer has its own thread because 300000 bytes can exceed what the pipe buffers, and a
  // write from this thread would then block before any reading began. Closing the write end gives
  // the reader end-of-file.
  std::thread writer([&] {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fds[1], bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fds[1]);
  });
  // /dev/fd/N opens the pipe's read end by path, so the pipe goes through the same call as a file.
  const auto read = read_file_bytes("/dev/fd/" + std::to_string(fds[0]), 64);
  writer.join();
  ::close(fds[0]);
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(*read == bytes);
  EXPECT_GE(read->capacity() - read->size(), 64u);
}

TEST(ReadFileBytes, ErrorsAreErrnoValues) {
  EXPECT_EQ(read_file_bytes("/nonexistent/korvex/file").error(), ENOENT);
  EXPECT_EQ(read_file_bytes("/").error(), EISDIR);
  // A path with an embedded NUL is refused with EINVAL rather than cut short at the NUL.
  EXPECT_EQ(read_file_bytes(std::string("a\0b", 3)).error(), EINVAL);
}

}  // namespace
}  // namespace korvex

namespace korvex {
namespace {

class ReplaceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvex-replace-XXXXXX");
    // mkdtemp rewrites the XXXXXX inside the buffer, hence the mutable string. A null result means
    // no directory was made.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The names in the directory, to show that no temporary file stays behind.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::filesystem::path dir_;
};

TEST_F(ReplaceFile, CreatesAndReplacesKeepingModeAndLinks) {
  const std::string path = (dir_ / "rates.json").string();
  ASSERT_EQ(replace_file(path, "first, longer content"), 0);
  EXPECT_EQ(read_file_bytes(path), "first, longer content");

  ::chmod(path.c_str(), 0640);
  // The file was set to 0640 just before. After the replacement its permission bits must still be
  // exactly 0640.
  ASSERT_EQ(replace_file(path, "second"), 0);
  EXPECT_EQ(read_file_bytes(path), "second");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  const std::string link = (dir_ / "link.json").string();
  ASSERT_EQ(::symlink("rates.json", link.c_str()), 0);
  // Writing through the link changes the target's content while the link stays a link. entries()
  // then shows only the two names.
  ASSERT_EQ(replace_file(link, "through the link"), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(read_file_bytes(path), "through the link");
  EXPECT_EQ(entries(), (std::vector<std::string>{"link.json", "rates.json"}));
}

TEST_F(ReplaceFile, FailuresLeaveTheOldContentAndNoTemporaryFile) {
  const std::string directory = (dir_ / "a-directory").string();
  std::filesystem::create_directory(directory);
  // Each failure returns its errno value and leaves nothing behind: the directory still has only
  // its one entry, and that entry stays empty.
  EXPECT_EQ(replace_file(directory, "text"), EISDIR);
  EXPECT_EQ(replace_file((dir_ / "missing" / "rates.json").string(), "text"), ENOENT);
  EXPECT_EQ(replace_file(std::string("with\0nul", 8), "text"), EINVAL);
  EXPECT_EQ(entries(), (std::vector<std::string>{"a-directory"}));
  EXPECT_TRUE(std::filesystem::is_empty(directory));
}

TEST_F(ReplaceFile, WritesIntoWhatIsNoRegularFile) {
  const std::string fifo = (dir_ / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening the read end first, without blocking, gives the FIFO a reader, so an open for writing
  // does not wait for one.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(replace_file(fifo, "into the pipe"), 0);
  char buffer[64] = {};
  // The 13 bytes of "into the pipe" come through the existing FIFO, and afterwards the path is
  // still a FIFO.
  EXPECT_EQ(::read(reader, buffer, sizeof buffer), 13);
  EXPECT_EQ(std::string(buffer), "into the pipe");
  ::close(reader);
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

}  // namespace
}  // namespace korvex
