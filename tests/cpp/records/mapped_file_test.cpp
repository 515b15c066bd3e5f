#include "records/mapped_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace korvex {
namespace {

class MappedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = std::filesystem::temp_directory_path() /
                 ("korvex-mapped-file-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory_);
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = (directory_ / name).string();
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  std::filesystem::path directory_;
};

// The text is the file's bytes, and the padding after it reads as zeros
// whatever the size, a whole number of pages included (where the file's
// mapping alone would end at the text's end).
TEST_F(MappedFileTest, TextFollowedByZeroPadding) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  for (const std::size_t size : {std::size_t{1}, page - 1, page, 2 * page, 3 * page + 17}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
    const auto mapped = MappedFile::open(write("f" + std::to_string(size), bytes), 64);
    ASSERT_TRUE(mapped) << size;
    EXPECT_EQ(mapped->text(), bytes) << size;
    for (std::size_t i = 0; i < 64; ++i) ASSERT_EQ(mapped->text().data()[size + i], '\0') << size;
  }
}

// Handed-back pages are read from the file again: the text stays valid.
TEST_F(MappedFileTest, ReleasedPagesReadAgain) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::string bytes(4 * page, 'x');
  const auto mapped = MappedFile::open(write("released", bytes), 64);
  ASSERT_TRUE(mapped);
  ::madvise(const_cast<char*>(mapped->text().data()), 4 * page, MADV_DONTNEED);
  EXPECT_EQ(mapped->text(), bytes);
}

// What cannot be mapped is left to read_file_bytes: a directory, an empty
// file and a pipe (ENODEV); a missing file gives its own error.
TEST_F(MappedFileTest, OnlyNonEmptyRegularFiles) {
  EXPECT_EQ(MappedFile::open(directory_.string(), 64).error(), ENODEV);
  EXPECT_EQ(MappedFile::open(write("empty", ""), 64).error(), ENODEV);
  EXPECT_EQ(MappedFile::open((directory_ / "missing").string(), 64).error(), ENOENT);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[1]);
  EXPECT_EQ(MappedFile::open("/dev/fd/" + std::to_string(fds[0]), 64).error(), ENODEV);
  ::close(fds[0]);
}

}  // namespace
}  // namespace korvex
