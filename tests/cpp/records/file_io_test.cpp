#include "records/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace korvex {
namespace {

std::string pattern_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return bytes;
}

// Regular files of sizes around the first buffer and its growth read back
// exactly, with the spare room asked for after them.
TEST(ReadFileBytes, RegularFilesReadWhole) {
  const auto directory = std::filesystem::temp_directory_path() /
                         ("korvex-file-io-" + std::to_string(::getpid()));
  std::filesystem::create_directories(directory);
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
  std::thread writer([&] {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fds[1], bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fds[1]);
  });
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
  EXPECT_EQ(read_file_bytes(std::string("a\0b", 3)).error(), EINVAL);
}

}  // namespace
}  // namespace korvex
