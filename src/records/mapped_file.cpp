#include "records/mapped_file.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "records/file_io.h"
#include "records/memory_pages.h"
#include "records/visible_text.h"

namespace korvex {

// The pages of one mapping that the SIGBUS handler may mend: [begin, end),
// nothing while begin is 0. Written by the thread that maps, read by the
// handler in whichever thread faults: lock-free atomics only.
struct GuardedRange {
  std::atomic<bool> taken{false};
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> faulted{false};
};

namespace {

// As many files as may be mapped at once, by threads loading in parallel; a
// file beyond them is read instead.
constexpr std::size_t kGuardedRanges = 64;
std::array<GuardedRange, kGuardedRanges> guarded_ranges;

// What SIGBUS did before our handler: what a fault outside our mappings gets.
struct sigaction earlier_bus_action {};
std::uintptr_t page_mask = ~std::uintptr_t{4095};

// Hands a SIGBUS that is not ours to what handled SIGBUS before.
void pass_on(int signal, siginfo_t* info, void* context) {
  const bool sent = info == nullptr || info->si_code <= 0;  // by kill() or raise()
  // SIG_IGN and SIG_DFL are what they are with SA_SIGINFO too.
  if (earlier_bus_action.sa_handler == SIG_IGN) {
    // A fault cannot be ignored: the default action below ends the process.
    if (sent) return;
  } else if (earlier_bus_action.sa_handler != SIG_DFL) {
    if ((earlier_bus_action.sa_flags & SA_SIGINFO) != 0) {
      earlier_bus_action.sa_sigaction(signal, info, context);
    } else {
      earlier_bus_action.sa_handler(signal);
    }
    return;
  }
  // The default action ends the process as it would have without us: a
  // fault happens again when the handler returns, a sent signal is raised
  // again, and delivered then.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigemptyset(&default_action.sa_mask);
  ::sigaction(signal, &default_action, nullptr);
  if (sent) ::raise(signal);
}

// A fault in a guarded mapping: the file is shorter than when it was mapped.
// Zero pages take the place of the rest of the file's pages, so that the
// access that faulted, run again when the handler returns, reads zeros, and
// the mapping is marked as changed.
void on_bus_error(int signal, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  if (info != nullptr && info->si_code > 0) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (GuardedRange& range : guarded_ranges) {
      // The end first: a range is published begin first and withdrawn end
      // first, so a begin of 0 or a stale end never matches.
      const std::uintptr_t end = range.end.load();
      const std::uintptr_t begin = range.begin.load();
      if (begin == 0 || address < begin || address >= end) continue;
      const std::uintptr_t page = address & page_mask;
      if (::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) {
        break;
      }
      range.faulted.store(true);
      errno = saved_errno;
      return;
    }
  }
  errno = saved_errno;
  pass_on(signal, info, context);
}

bool is_our_handler(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == on_bus_error;
}

// Whether faults in guarded mappings are mended: our handler is installed
// (on the first call) and still in place.
bool bus_errors_guarded() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    page_mask = ~(static_cast<std::uintptr_t>(page_size()) - 1);
    struct sigaction action {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO;
    ::sigemptyset(&action.sa_mask);
    struct sigaction earlier {};
    if (::sigaction(SIGBUS, nullptr, &earlier) != 0 || is_our_handler(earlier)) return;
    earlier_bus_action = earlier;
    ::sigaction(SIGBUS, &action, nullptr);
  });
  struct sigaction current {};
  return ::sigaction(SIGBUS, nullptr, &current) == 0 && is_our_handler(current);
}

GuardedRange* guard(const void* data, std::size_t size) {
  for (GuardedRange& range : guarded_ranges) {
    bool free = false;
    if (!range.taken.compare_exchange_strong(free, true)) continue;
    range.faulted.store(false);
    range.begin.store(reinterpret_cast<std::uintptr_t>(data));
    range.end.store(reinterpret_cast<std::uintptr_t>(data) + size);
    return &range;
  }
  return nullptr;
}

void unguard(GuardedRange* range) {
  range->end.store(0);
  range->begin.store(0);
  range->taken.store(false);
}

}  // namespace

std::expected<MappedFile, int> MappedFile::open(const std::string& path, std::size_t padding) {
  const std::expected<int, int> opened = open_for_reading(path);
  if (!opened) return std::unexpected(opened.error());
  const int fd = *opened;
  struct stat info {};
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
  if (!regular || !bus_errors_guarded()) {
    ::close(fd);
    return std::unexpected(ENODEV);
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  const std::size_t file_pages = (size + page_size() - 1) & ~(page_size() - 1);
  const std::size_t length = (size + padding + page_size() - 1) & ~(page_size() - 1);
  // Anonymous zero pages first, then the file over their beginning: the
  // bytes past the file's end in its last page read as zero too, so the
  // padding is readable whatever the file's size.
  void* data = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (data == MAP_FAILED) {
    const int error = errno;
    ::close(fd);
    return std::unexpected(error);
  }
  if (::mmap(data, size, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, 0) == MAP_FAILED) {
    const int error = errno;
    ::munmap(data, length);
    ::close(fd);
    return std::unexpected(error);
  }
  GuardedRange* range = guard(data, file_pages);
  if (range == nullptr) {
    ::munmap(data, length);
    ::close(fd);
    return std::unexpected(ENODEV);
  }
  return MappedFile(data, size, length, fd, info.st_mtim, range);
}

bool MappedFile::changed() const {
  return guard_->faulted.load() || changed_since(fd_, size_, modified_);
}

void MappedFile::unmap() {
  if (data_ == nullptr) return;
  unguard(guard_);
  ::munmap(data_, length_);
  ::close(fd_);
  data_ = nullptr;
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      length_(std::exchange(other.length_, 0)),
      fd_(std::exchange(other.fd_, -1)),
      modified_(other.modified_),
      guard_(std::exchange(other.guard_, nullptr)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    unmap();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    length_ = std::exchange(other.length_, 0);
    fd_ = std::exchange(other.fd_, -1);
    modified_ = other.modified_;
    guard_ = std::exchange(other.guard_, nullptr);
  }
  return *this;
}

MappedFile::~MappedFile() { unmap(); }

std::string changed_while_read_message(std::string_view path) {
  return fmt::format(
      "{} changed while it was read (it was truncated or rewritten); run again once it is "
      "complete",
      visible_text(path));
}

}  // namespace korvex
