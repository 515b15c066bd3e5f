#include "system/mapped_file.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "records/memory_pages.h"
#include "records/visible_text.h"
#include "system/file_io.h"
#include "system/guarded_ranges.h"
#include "system/signal_action.h"

namespace korvex {
namespace {

// What SIGBUS did before our handler: what a fault outside our mappings gets.
struct sigaction earlier_bus_action{};
// Set once an earlier handler installed with SA_RESETHAND has been called:
// from then on a fault not ours gets the default action, as it would have.
std::atomic<bool> earlier_handler_spent{false};
std::uintptr_t page_mask = ~std::uintptr_t{4095};

// Ends the process as the default action of SIGBUS would have without us: a
// fault happens again when the handler returns, a sent signal is raised
// again, and delivered then.
void take_default_action(int signal, bool sent) {
  set_default_action(signal);
  if (sent) ::raise(signal);
}

// Calls the earlier handler as the kernel would have: with its own mask
// added to the mask of the code the signal interrupted, the signal itself
// blocked unless it asked for SA_NODEFER, and once only if it asked for
// SA_RESETHAND.
void call_earlier_handler(int signal, siginfo_t* info, void* context) {
  const struct sigaction& earlier = earlier_bus_action;
  if ((earlier.sa_flags & SA_RESETHAND) != 0 && earlier_handler_spent.exchange(true)) {
    take_default_action(signal, info == nullptr || info->si_code <= 0);
    return;
  }
  sigset_t mask;
  if (context != nullptr) {
    mask = static_cast<ucontext_t*>(context)->uc_sigmask;
  } else {
    ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  }
  for (int other = 1; other < NSIG; ++other) {
    if (::sigismember(&earlier.sa_mask, other) == 1) ::sigaddset(&mask, other);
  }
  if ((earlier.sa_flags & SA_NODEFER) == 0) {
    ::sigaddset(&mask, signal);
  } else {
    ::sigdelset(&mask, signal);
  }
  sigset_t ours;
  ::pthread_sigmask(SIG_SETMASK, &mask, &ours);
  if ((earlier.sa_flags & SA_SIGINFO) != 0) {
    earlier.sa_sigaction(signal, info, context);
  } else {
    earlier.sa_handler(signal);
  }
  ::pthread_sigmask(SIG_SETMASK, &ours, nullptr);
}

// Hands a SIGBUS that is not ours to what handled SIGBUS before.
void pass_on(int signal, siginfo_t* info, void* context) {
  const bool sent = info == nullptr || info->si_code <= 0;  // by kill() or raise()
  if (calls_a_handler(earlier_bus_action)) {
    call_earlier_handler(signal, info, context);
    return;
  }
  // A fault cannot be ignored: the default action ends the process.
  if (ignores_signal(earlier_bus_action) && sent) return;
  take_default_action(signal, sent);
}

// A fault in a guarded mapping: the file is shorter than when it was mapped.
// Zero pages take the place of the rest of the file's pages, so that the
// access that faulted, run again when the handler returns, reads zeros, and
// the mapping is marked as changed.
void on_bus_error(int signal, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  if (info != nullptr && info->si_code > 0) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    std::uintptr_t end = 0;
    GuardedRange* range = guarded_range_at(address, end);
    const std::uintptr_t page = address & page_mask;
    if (range != nullptr && ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      mark_faulted(range);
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
// (on the first call) and still in place. On the stack for signals when the
// thread has one, as a handler that may run in any thread of a host should.
bool bus_errors_guarded() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    page_mask = ~(static_cast<std::uintptr_t>(page_size()) - 1);
    struct sigaction action{};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigemptyset(&action.sa_mask);
    struct sigaction earlier{};
    if (::sigaction(SIGBUS, nullptr, &earlier) != 0 || is_our_handler(earlier)) return;
    earlier_bus_action = earlier;
    ::sigaction(SIGBUS, &action, nullptr);
  });
  struct sigaction current{};
  return ::sigaction(SIGBUS, nullptr, &current) == 0 && is_our_handler(current);
}

// Whether the calling thread blocks SIGBUS (a host's worker thread that
// blocks every signal): a fault in a mapping then takes the default action
// whatever the handler, as the kernel forces it for a blocked fault, and a
// file cut short would end the whole process.
bool bus_errors_blocked_here() {
  sigset_t mask;
  return ::pthread_sigmask(SIG_BLOCK, nullptr, &mask) != 0 || ::sigismember(&mask, SIGBUS) == 1;
}

}  // namespace

std::expected<MappedFile, int> MappedFile::open(const std::string& path, std::size_t padding) {
  // A named pipe is not opened only to learn that it cannot be mapped: opening it is the writer's
  // handshake, and what the writer sends before the caller opens it again to read it is lost (or
  // the writer fails with EPIPE, or the second open waits for a writer that has gone).
  struct stat named{};
  if (::stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) return std::unexpected(ENODEV);
  const std::expected<int, int> opened = open_for_reading(path);
  if (!opened) return std::unexpected(opened.error());
  const int fd = *opened;
  struct stat info{};
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
  if (!regular || bus_errors_blocked_here() || !bus_errors_guarded()) {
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
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  GuardedRange* range = guard_range(begin, begin + file_pages);
  if (range == nullptr) {
    ::munmap(data, length);
    ::close(fd);
    return std::unexpected(ENODEV);
  }
  return MappedFile(data, size, length, fd, info, range);
}

bool MappedFile::changed() const {
  return has_faulted(guard_) || changed_since(fd_, status_);
}

void MappedFile::unmap() {
  if (data_ == nullptr) return;
  release_range(guard_);
  ::munmap(data_, length_);
  ::close(fd_);
  data_ = nullptr;
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      length_(std::exchange(other.length_, 0)),
      fd_(std::exchange(other.fd_, -1)),
      status_(other.status_),
      guard_(std::exchange(other.guard_, nullptr)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    unmap();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    length_ = std::exchange(other.length_, 0);
    fd_ = std::exchange(other.fd_, -1);
    status_ = other.status_;
    guard_ = std::exchange(other.guard_, nullptr);
  }
  return *this;
}

MappedFile::~MappedFile() {
  unmap();
}

std::string changed_while_read_message(std::string_view path) {
  return fmt::format(
      "{} changed while it was read (it was truncated or rewritten); run again once it is "
      "complete",
      visible_text(path));
}

}  // namespace korvex
