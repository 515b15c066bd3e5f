#include "system/mapped_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "records/memory_pages.h"
#include "system/guarded_ranges.h"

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
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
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

// A named pipe is left to read_file_bytes without being opened: an open that its writer took for
// the reader's would leave the writer's bytes to no reader. Without a writer, opening it would
// wait; the test gives it one after a while so that a failure ends.
TEST_F(MappedFileTest, NamedPipeIsNotOpened) {
  const std::string path = (directory_ / "pipe").string();
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  std::atomic<int> error{0};
  std::thread opener([&] { error = MappedFile::open(path, 64).error(); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (error == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const bool waited = error == 0;
  if (waited) {
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    opener.join();
    if (writer >= 0) ::close(writer);
  } else {
    opener.join();
  }
  EXPECT_FALSE(waited) << "MappedFile::open opened the named pipe";
  EXPECT_EQ(error, ENODEV);
}

// Reads every byte of the text, as a reader would: the sum keeps the reads.
unsigned read_all(std::string_view text) {
  unsigned sum = 0;
  for (const char c : text) sum += static_cast<unsigned char>(c);
  return sum;
}

// A file cut short while it is mapped: its missing pages read as zeros
// instead of ending the process, and the mapping says it changed. Pages
// already read, and pages handed back and read again, alike.
TEST_F(MappedFileTest, TruncatedFileReadsZerosAndChanged) {
  const std::size_t page = page_size();
  const std::string bytes(8 * page + 100, 'x');
  for (const std::size_t kept : {std::size_t{0}, std::size_t{1}, 3 * page, 8 * page + 1}) {
    const std::string path = write("cut" + std::to_string(kept), bytes);
    auto mapped = MappedFile::open(path, 64);
    ASSERT_TRUE(mapped);
    const std::string_view text = mapped->text();
    EXPECT_EQ(read_all(text.substr(0, 2 * page)), 2 * page * 'x');
    EXPECT_FALSE(mapped->changed());
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kept)), 0);
    ::madvise(const_cast<char*>(text.data()), 2 * page, MADV_DONTNEED);
    read_all(text);
    // What is still in the file reads as it was; past its end, zeros.
    const std::size_t whole_pages = kept & ~(page - 1);
    EXPECT_EQ(text.substr(0, whole_pages), bytes.substr(0, whole_pages)) << kept;
    EXPECT_EQ(text.back(), '\0') << kept;
    EXPECT_TRUE(mapped->changed()) << kept;
  }
}

// A file rewritten in place (its size or modification time no longer what
// they were) changed; a file replaced by a new one under its name did not:
// the mapping still shows the old one, whole.
TEST_F(MappedFileTest, ChangedByItsSizeOrTime) {
  const std::string path = write("rewritten", std::string(10000, 'a'));
  auto mapped = MappedFile::open(path, 64);
  ASSERT_TRUE(mapped);
  const timespec earlier[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), earlier, 0), 0);
  EXPECT_TRUE(mapped->changed());

  const std::string grown = write("grown", std::string(10000, 'a'));
  auto mapped_grown = MappedFile::open(grown, 64);
  ASSERT_TRUE(mapped_grown);
  std::ofstream(grown, std::ios::app) << "more";
  EXPECT_TRUE(mapped_grown->changed());

  // Rewritten in place with bytes of the same size, its modification time
  // then set back (as `touch -r` or `rsync --inplace -t` do): the change
  // time tells.
  const std::string same_size = write("same-size", std::string(10000, 'a'));
  auto mapped_same_size = MappedFile::open(same_size, 64);
  ASSERT_TRUE(mapped_same_size);
  struct stat before{};
  ASSERT_EQ(::stat(same_size.c_str(), &before), 0);
  // Past the file system clock's granularity, so that the change time moves.
  ::usleep(50000);
  {
    const int fd = ::open(same_size.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "bbbb", 4, 0), 4);
    ::close(fd);
  }
  const timespec set_back[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, same_size.c_str(), set_back, 0), 0);
  EXPECT_TRUE(mapped_same_size->changed());

  const std::string replaced = write("replaced", std::string(10000, 'a'));
  auto mapped_replaced = MappedFile::open(replaced, 64);
  ASSERT_TRUE(mapped_replaced);
  const std::string next = write("next", std::string(50, 'b'));
  ASSERT_EQ(::rename(next.c_str(), replaced.c_str()), 0);
  EXPECT_FALSE(mapped_replaced->changed());
  EXPECT_EQ(mapped_replaced->text(), std::string(10000, 'a'));
}

// How SIGBUS ended a process before the guard's handler came: by the signal,
// or, where AddressSanitizer handles it, by its report and exit code 1.
bool ended_as_by_sigbus(int status) {
#if defined(__SANITIZE_ADDRESS__)
  if (WIFEXITED(status) && WEXITSTATUS(status) == 1) return true;
#endif
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS;
}

// A fault outside the mappings guarded here, and SIGBUS sent by another
// process, still reach the handler that was there before (here the default
// action, which ends the process).
TEST_F(MappedFileTest, OtherBusErrorsStillEndTheProcess) {
  ASSERT_TRUE(MappedFile::open(write("guarded", "{}"), 64));
  const std::string path = write("unguarded", std::string(3 * page_size(), 'x'));
  EXPECT_EXIT(
      {
        const int fd = ::open(path.c_str(), O_RDONLY);
        void* data = ::mmap(nullptr, 3 * page_size(), PROT_READ, MAP_PRIVATE, fd, 0);
        static_cast<void>(::ftruncate(::open(path.c_str(), O_WRONLY), 0));
        std::_Exit(read_all({static_cast<const char*>(data), 3 * page_size()}) == 0 ? 0 : 1);
      },
      ended_as_by_sigbus, "");
  EXPECT_EXIT(
      {
        ::kill(::getpid(), SIGBUS);
        std::_Exit(0);
      },
      ended_as_by_sigbus, "");
}

// A file in memory holding the bytes, for a process whose files nothing cleans up.
int memory_file(const std::string& bytes) {
  const int fd = ::memfd_create("korvex-mapped-file", MFD_CLOEXEC);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    std::_Exit(2);
  }
  return fd;
}

// A thread that blocks SIGBUS, as hosts' worker threads often block every signal, cannot have a
// fault mended: the kernel forces the default action of a blocked fault. Its files are read, not
// mapped, so a file cut short under it ends nothing.
TEST(MappedFileDeathTest, AThreadThatBlocksSigbusReadsTheFileInstead) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::size_t size = 3 * page_size();
        const int fd = memory_file(std::string(size, 'x'));
        int opened = 0;
        std::thread reader([&] {
          sigset_t all;
          ::sigfillset(&all);
          ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
          auto mapped = MappedFile::open("/proc/self/fd/" + std::to_string(fd), 64);
          if (!mapped) {
            opened = mapped.error();
            return;
          }
          static_cast<void>(::ftruncate(fd, 0));
          static_cast<void>(read_all(mapped->text()));
        });
        reader.join();
        std::_Exit(opened == ENODEV ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A host that ignores SIGBUS, its action set with SA_SIGINFO: a sent SIGBUS stays ignored and a
// fault outside the guarded mappings still ends the process. The handler is installed once per
// process, so each case runs in a process of its own, started afresh.
TEST(MappedFileDeathTest, AnIgnoredSigbusSetWithSigInfoStaysIgnored) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto ignore_then_guard = [] {
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    ignore.sa_flags = SA_SIGINFO;
    ::sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGBUS, &ignore, nullptr);
    const int guarded = memory_file("{}");
    if (!MappedFile::open("/proc/self/fd/" + std::to_string(guarded), 64)) std::_Exit(2);
  };
  EXPECT_EXIT(
      {
        ignore_then_guard();
        ::kill(::getpid(), SIGBUS);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        ignore_then_guard();
        const std::size_t size = 3 * page_size();
        const int fd = memory_file(std::string(size, 'x'));
        void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        static_cast<void>(::ftruncate(fd, 0));
        std::_Exit(read_all({static_cast<const char*>(data), size}) == 0 ? 0 : 1);
      },
      ended_as_by_sigbus, "");
}

// Threads map, read and unmap files while others read files cut short under
// them, faulting, and slots are published and withdrawn at a high rate: a
// range matches a fault or a look-up only as it was published, never an end
// of one range with the begin of the next (which once made the handler map
// zero pages over live memory).
TEST_F(MappedFileTest, ThreadsMapAndFaultAtOnce) {
  const std::size_t page = page_size();
  const std::string intact = write("intact", std::string(4 * page, 'x'));
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  // Each republishes its slot with a range low in memory, then one high: a
  // stale end of the high one with the begin of the low one would hold the
  // probed address, which neither holds.
  constexpr std::uintptr_t probed = 0x50000000;
  for (std::uintptr_t i = 0; i < 6; ++i) {
    threads.emplace_back([&, i] {
      const std::uintptr_t low = 0x10000000 + i * 0x10000;
      const std::uintptr_t high = 0x90000000 + i * 0x10000;
      while (!stop.load()) {
        for (const std::uintptr_t begin : {low, high}) {
          GuardedRange* range = guard_range(begin, begin + 0x1000);
          if (range != nullptr) release_range(range);
        }
      }
    });
  }
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&] {
      while (!stop.load()) {
        const auto mapped = MappedFile::open(intact, 64);
        if (!mapped || mapped->text() != std::string(4 * page, 'x') || mapped->changed()) {
          failures.fetch_add(1);
        }
      }
    });
  }
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&] {
      while (!stop.load()) {
        const int fd = ::memfd_create("korvex-cut", MFD_CLOEXEC);
        const std::string bytes(3 * page, 'y');
        if (fd < 0 ||
            ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
          failures.fetch_add(1);
          return;
        }
        {
          auto mapped = MappedFile::open("/proc/self/fd/" + std::to_string(fd), 64);
          if (!mapped || ::ftruncate(fd, static_cast<off_t>(page)) != 0) {
            failures.fetch_add(1);
          } else {
            const std::string_view text = mapped->text();
            if (read_all(text) != page * 'y' || !mapped->changed()) failures.fetch_add(1);
          }
        }
        ::close(fd);
      }
    });
  }
  // Look-ups from several threads, each for its own published range and for
  // the probed address.
  std::atomic<std::size_t> stale{0};
  std::atomic<std::size_t> missed{0};
  std::vector<std::thread> probes;
  for (std::uintptr_t i = 0; i < 3; ++i) {
    probes.emplace_back([&, i] {
      const std::uintptr_t begin = 0x70000000 + i * 0x10000;
      GuardedRange* own = guard_range(begin, begin + 0x1000);
      if (own == nullptr) {
        missed.fetch_add(1);
        return;
      }
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
      while (std::chrono::steady_clock::now() < deadline) {
        for (int n = 0; n < 1000; ++n) {
          std::uintptr_t end = 0;
          if (guarded_range_at(probed, end) != nullptr) stale.fetch_add(1);
          if (guarded_range_at(begin + 0x800, end) != own || end != begin + 0x1000) {
            missed.fetch_add(1);
          }
        }
      }
      release_range(own);
    });
  }
  for (std::thread& probe : probes) probe.join();
  stop.store(true);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(stale.load(), 0u);
  EXPECT_EQ(missed.load(), 0u);
  EXPECT_EQ(failures.load(), 0);
}

// What a host's earlier SIGBUS handler saw when a fault outside the guarded
// mappings was passed on to it.
struct SeenByEarlierHandler {
  int calls = 0;
  int signal = 0;
  int code = 0;
  void* address = nullptr;
  bool other_blocked = false;
  bool bus_blocked = false;
};
SeenByEarlierHandler seen;

// The host's handler: records what it got, then mends the fault with a zero
// page, so that the access runs again and reads zeros.
void earlier_handler(int signal, siginfo_t* info, void* /*context*/) {
  sigset_t blocked;
  ::pthread_sigmask(SIG_SETMASK, nullptr, &blocked);
  seen.calls += 1;
  seen.signal = info->si_signo == signal ? signal : -1;
  seen.code = info->si_code;
  seen.address = info->si_addr;
  seen.other_blocked = ::sigismember(&blocked, SIGUSR1) == 1;
  seen.bus_blocked = ::sigismember(&blocked, SIGBUS) == 1;
  const auto page = reinterpret_cast<std::uintptr_t>(info->si_addr) & ~(page_size() - 1);
  ::mmap(reinterpret_cast<void*>(page), page_size(), PROT_READ,
         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
}

// A page of a file that is then cut to nothing: reading it faults.
const volatile char* page_to_fault_on() {
  const int fd = memory_file(std::string(page_size(), 'x'));
  void* data = ::mmap(nullptr, page_size(), PROT_READ, MAP_PRIVATE, fd, 0);
  if (data == MAP_FAILED || ::ftruncate(fd, 0) != 0) std::_Exit(2);
  return static_cast<const volatile char*>(data);
}

// A fault not in a guarded mapping reaches the host's earlier SA_SIGINFO
// handler as the kernel would have delivered it: the fault's own siginfo,
// the handler's mask (SIGUSR1 here) blocked, SIGBUS itself blocked unless the
// handler asked for SA_NODEFER, and, with SA_RESETHAND, once only: the next
// fault ends the process by the default action.
TEST(MappedFileDeathTest, FaultsPassedOnAsTheEarlierHandlerAsked) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto install_then_fault = [](int flags) {
    struct sigaction host{};
    host.sa_sigaction = earlier_handler;
    host.sa_flags = SA_SIGINFO | flags;
    ::sigemptyset(&host.sa_mask);
    ::sigaddset(&host.sa_mask, SIGUSR1);
    ::sigaction(SIGBUS, &host, nullptr);
    const int guarded = memory_file("{}");
    if (!MappedFile::open("/proc/self/fd/" + std::to_string(guarded), 64)) std::_Exit(2);
    const volatile char* data = page_to_fault_on();
    if (*data != '\0') std::_Exit(3);
    if (seen.calls != 1 || seen.signal != SIGBUS || seen.code != BUS_ADRERR ||
        seen.address != data || !seen.other_blocked) {
      std::_Exit(4);
    }
    return seen.bus_blocked;
  };
  EXPECT_EXIT(std::_Exit(install_then_fault(0) ? 0 : 5), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(std::_Exit(install_then_fault(SA_NODEFER) ? 5 : 0), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        install_then_fault(SA_RESETHAND);
        const volatile char* again = page_to_fault_on();
        std::_Exit(*again == '\0' ? 0 : 1);
      },
      ended_as_by_sigbus, "");
}

}  // namespace
}  // namespace korvex
