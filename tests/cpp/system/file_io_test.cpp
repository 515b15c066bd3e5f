#include "system/file_io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "system/file_write.h"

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
  const auto directory =
      std::filesystem::temp_directory_path() / ("korvex-file-io-" + std::to_string(::getpid()));
  std::filesystem::create_directories(directory);
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{65535}, std::size_t{65536}, std::size_t{65537},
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

// A regular file that grows while it is read changed; one left alone, a
// file of /proc (which reports no size) and a pipe did not.
TEST(ReadFileBytes, TellsWhetherTheFileChangedWhileRead) {
  const auto directory = std::filesystem::temp_directory_path() /
                         ("korvex-file-io-changed-" + std::to_string(::getpid()));
  std::filesystem::create_directories(directory);
  const std::string path = (directory / "growing").string();
  const std::string bytes = pattern_bytes(std::size_t{8} << 20);
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bool changed = true;
  ASSERT_TRUE(read_file_bytes(path, 0, &changed));
  EXPECT_FALSE(changed);
  ASSERT_TRUE(read_file_bytes("/proc/self/status", 0, &changed));
  EXPECT_FALSE(changed);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "piped", 5), 5);
  ::close(fds[1]);
  ASSERT_TRUE(read_file_bytes("/dev/fd/" + std::to_string(fds[0]), 0, &changed));
  ::close(fds[0]);
  EXPECT_FALSE(changed);

  // The appender must run while the file is read: a few tries.
  for (int attempt = 0; attempt < 20 && !changed; ++attempt) {
    std::atomic<bool> reading{true};
    std::atomic<bool> appending{false};
    std::thread appender([&] {
      const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
      while (reading) {
        static_cast<void>(::write(fd, "x", 1));
        appending = true;
      }
      ::close(fd);
    });
    while (!appending) std::this_thread::yield();
    const auto read = read_file_bytes(path, 0, &changed);
    reading = false;
    appender.join();
    ASSERT_TRUE(read);
  }
  EXPECT_TRUE(changed);
  std::filesystem::remove_all(directory);
}

TEST(ReadFileBytes, ErrorsAreErrnoValues) {
  EXPECT_EQ(read_file_bytes("/nonexistent/korvex/file").error(), ENOENT);
  EXPECT_EQ(read_file_bytes("/").error(), EISDIR);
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
  ASSERT_EQ(replace_file(path, "second"), 0);
  EXPECT_EQ(read_file_bytes(path), "second");
  struct stat info{};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  const std::string link = (dir_ / "link.json").string();
  ASSERT_EQ(::symlink("rates.json", link.c_str()), 0);
  ASSERT_EQ(replace_file(link, "through the link"), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(read_file_bytes(path), "through the link");
  EXPECT_EQ(entries(), (std::vector<std::string>{"link.json", "rates.json"}));
}

TEST_F(ReplaceFile, FailuresLeaveTheOldContentAndNoTemporaryFile) {
  const std::string directory = (dir_ / "a-directory").string();
  std::filesystem::create_directory(directory);
  EXPECT_EQ(replace_file(directory, "text"), EISDIR);
  EXPECT_EQ(replace_file((dir_ / "missing" / "rates.json").string(), "text"), ENOENT);
  EXPECT_EQ(replace_file(std::string("with\0nul", 8), "text"), EINVAL);
  EXPECT_EQ(entries(), (std::vector<std::string>{"a-directory"}));
  EXPECT_TRUE(std::filesystem::is_empty(directory));
}

// Runs `body` in a child process (for limits and signals that must not reach the test process)
// and gives its exit status, or 128 + the signal that ended it.
template <typename Body>
int in_child(Body body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// When the directory of an existing regular file refuses new files, the file is never rewritten
// in place (a kill or a full disk would leave it cut short): it stays as it was, and the message
// names the directory. The write runs in a child process that, under root, drops to an ordinary
// user first, so that the directory's permission bits apply.
TEST_F(ReplaceFile, AFileWhoseDirectoryRefusesNewFilesIsLeftAsItWas) {
  const std::string path = (dir_ / "rates.json").string();
  ASSERT_EQ(replace_file(path, "old content"), 0);
  ::chmod(path.c_str(), 0666);
  ::chmod(dir_.c_str(), 0555);
  const std::string expected = fmt::format(
      "could not create a new file in the directory {} (Permission denied (os error 13)) to "
      "replace the file whole; it was left as it was",
      dir_.string());
  const int status = in_child([&] {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 3;
    const auto written = replace_file_contents(path, "new");
    if (written) return 1;
    return written.error() == expected ? 0 : 2;
  });
  ::chmod(dir_.c_str(), 0700);
  EXPECT_EQ(status, 0) << "1: written in place, 2: another message";
  EXPECT_EQ(read_file_bytes(path), "old content");
  EXPECT_EQ(entries(), (std::vector<std::string>{"rates.json"}));
}

// A file its writer may not write is refused as writing it in place would be (EACCES), though
// the directory takes new files, and stays as it was: mode 0444 on the writer's own file, or a
// file of another owner who lets others only read it. The writer is an ordinary user (under
// root, a child process that drops to one); root itself replaces a 0444 file, as it may write
// one. Without root, neither another owner's file nor root's write can be made, and those rows
// are skipped.
TEST_F(ReplaceFile, AFileItsWriterMayNotWriteIsRefused) {
  constexpr uid_t kOrdinary = 65534;
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* name;
    mode_t mode;
    bool writer_owns;
    bool as_root;
    int expected;
  };
  const Case cases[] = {
      {"own-0444", 0444, true, false, EACCES},
      {"own-0555", 0555, true, false, EACCES},
      {"others-0644", 0644, false, false, EACCES},
      {"root-0444", 0444, false, true, 0},
  };
  ::chmod(dir_.c_str(), 0777);
  for (const Case& c : cases) {
    if (!root && (c.as_root || !c.writer_owns)) continue;
    const std::string path = (dir_ / c.name).string();
    ASSERT_EQ(replace_file(path, "old content"), 0);
    if (root && c.writer_owns) {
      ASSERT_EQ(::chown(path.c_str(), kOrdinary, kOrdinary), 0);
    }
    ::chmod(path.c_str(), c.mode);
    const int error = in_child([&] {
      if (root && !c.as_root && (::setgid(kOrdinary) != 0 || ::setuid(kOrdinary) != 0)) return -1;
      return replace_file(path, "new");
    });
    EXPECT_EQ(error, c.expected) << c.name;
    EXPECT_EQ(read_file_bytes(path), c.expected == 0 ? "new" : "old content") << c.name;
    struct stat info{};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.mode) << c.name;
  }
  ::chmod(dir_.c_str(), 0700);
  // No temporary file stayed behind.
  for (const std::string& name : entries()) EXPECT_EQ(name.find(".tmp-"), std::string::npos);
}

// A write that fails half-way (here past the file size limit) leaves the old content and no
// temporary file.
TEST_F(ReplaceFile, AWriteBeyondTheFileSizeLimitLeavesTheOldContent) {
  const std::string path = (dir_ / "dataset.json").string();
  ASSERT_EQ(replace_file(path, "old content"), 0);
  EXPECT_EQ(in_child([&] {
              ::signal(SIGXFSZ, SIG_IGN);
              const rlimit limit{4096, 4096};
              ::setrlimit(RLIMIT_FSIZE, &limit);
              return replace_file(path, std::string(100000, 'x'));
            }),
            EFBIG);
  EXPECT_EQ(read_file_bytes(path), "old content");
  EXPECT_EQ(entries(), (std::vector<std::string>{"dataset.json"}));
}

// Temporary files of this target that a killed writer left behind (nobody holds their lock) are
// removed by the next successful write; one that a live writer holds, and names that are not
// this target's temporaries, stay.
TEST_F(ReplaceFile, AbandonedTemporaryFilesAreRemovedByTheNextWrite) {
  const std::string path = (dir_ / "status.json").string();
  const std::vector<std::string> names = {
      ".status.json.tmp-0123456789abcdef",  // abandoned
      ".status.json.tmp-fedcba9876543210",  // held by a live writer
      ".status.json.tmp-0123",              // not a temporary name
      ".other.json.tmp-0123456789abcdef",   // another target's
  };
  for (const std::string& name : names) std::ofstream(dir_ / name) << "partial";
  const int held = ::open((dir_ / names[1]).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  ASSERT_EQ(replace_file(path, "new"), 0);
  ::close(held);
  EXPECT_EQ(entries(), (std::vector<std::string>{names[3], names[2], names[1], "status.json"}));
}

TEST_F(ReplaceFile, WritesIntoWhatIsNoRegularFile) {
  const std::string fifo = (dir_ / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(replace_file(fifo, "into the pipe"), 0);
  char buffer[64] = {};
  EXPECT_EQ(::read(reader, buffer, sizeof buffer), 13);
  EXPECT_EQ(std::string(buffer), "into the pipe");
  ::close(reader);
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

}  // namespace
}  // namespace korvex
