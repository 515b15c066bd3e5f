#include "system/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "records/visible_text.h"
#include "system/in_flight_paths.h"

namespace korvex {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Closes the descriptor when the read ends, whichever way it ends.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { ::close(fd_); }
  int get() const { return fd_; }

 private:
  int fd_;
};

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd = -1;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Writes all bytes, resuming after interruptions and partial writes, then
// closes the descriptor; the errno of the first failure, 0 on success.
int write_and_close(int fd, std::string_view bytes, bool sync) {
  int error = 0;
  while (!bytes.empty() && error == 0) {
    const ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count < 0) {
      if (errno != EINTR) error = errno;
      continue;
    }
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  if (error == 0 && sync && ::fsync(fd) != 0) error = errno;
  // A delayed write error (a full disk over NFS) may surface only here.
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  return error;
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The name of a temporary file beside `target`: the target's name behind a
// dot, then ".tmp-" and 16 hexadecimal digits.
std::string temporary_prefix(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  return slash == std::string::npos
             ? "." + target + ".tmp-"
             : target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".tmp-";
}

bool is_temporary_suffix(std::string_view suffix) {
  constexpr std::size_t kHexDigits = 16;
  return suffix.size() == kHexDigits && std::all_of(suffix.begin(), suffix.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// A new, empty file next to `target` with a random name, opened for writing
// and marked as in use (mark_in_use) for as long as it stays open.
int create_temporary_beside(const std::string& target, std::string& temporary) {
  const std::string prefix = temporary_prefix(target);
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::uint64_t random = 0;
    if (::getrandom(&random, sizeof random, 0) != sizeof random) return -1;
    temporary = fmt::format("{}{:016x}", prefix, random);
    const int fd = open_retrying(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return fd;
    }
    if (mark_in_use(fd, temporary)) return fd;
    // A cleaner took the new name for an abandoned one: it removes it.
    ::close(fd);
  }
  errno = EEXIST;
  return -1;
}

// Removes the temporary files of earlier writes to `target` whose writers
// died before they could (a kill -9, a crash, a power cut): those that no
// live writer holds. Failures are ignored; the next write tries again.
void remove_abandoned_temporaries(const std::string& target) {
  const std::string prefix = temporary_prefix(target);
  const std::size_t slash = prefix.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : prefix.substr(0, slash + 1);
  const std::string name_prefix = slash == std::string::npos ? prefix : prefix.substr(slash + 1);
  DIR* listing = ::opendir(directory.c_str());
  if (listing == nullptr) return;
  std::vector<std::string> abandoned;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name.starts_with(name_prefix) && is_temporary_suffix(name.substr(name_prefix.size()))) {
      abandoned.emplace_back(slash == std::string::npos ? std::string(name)
                                                        : directory + std::string(name));
    }
  }
  ::closedir(listing);
  for (const std::string& path : abandoned) {
    int fd = -1;
    if (!is_abandoned(path, fd)) continue;
    ::unlink(path.c_str());
    ::close(fd);
  }
}

void sync_directory(const std::string& directory) {
  const int fd = open_retrying(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Opens the file for writing with `mode_flags` (O_TRUNC, O_APPEND), creating
// it, and writes the text: the errno of the failed open, write or close.
int write_opened(const std::string& path, std::string_view text, int mode_flags) {
  // A NUL would silently cut the path short and name another file.
  if (path.find('\0') != std::string::npos) return EINVAL;
  const int fd = open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | mode_flags, 0666);
  if (fd < 0) return errno;
  return write_and_close(fd, text, false);
}

}  // namespace

int write_in_place(const std::string& path, std::string_view text) {
  return write_opened(path, text, O_TRUNC);
}

int append_to_file(const std::string& path, std::string_view text) {
  return write_opened(path, text, O_APPEND);
}

int replace_file(const std::string& path, std::string_view text, std::string* refusing_directory) {
  // A NUL would silently cut the path short and name another file.
  if (path.find('\0') != std::string::npos) return EINVAL;
  std::string target = path;
  struct stat info{};
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return write_in_place(path, text);
    target = resolved;
  }
  const bool exists = ::stat(target.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) return EISDIR;
  // Only what cannot be renamed over (a pipe, a device) is written directly.
  if (exists && !S_ISREG(info.st_mode)) return write_in_place(target, text);
  // Renaming over a file needs only its directory's permission: a file its
  // user may not write (mode 0444, or its owner's choice) is refused as
  // writing it in place would be. Root may write it, as it may any file.
  if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 &&
      (errno == EACCES || errno == EPERM)) {
    return errno;
  }

  std::string temporary;
  const int fd = create_temporary_beside(target, temporary);
  if (fd < 0) {
    const int error = errno;
    // Rewriting the file in place instead would leave it cut short if the
    // write failed or the process died: the file stays as it is.
    if (exists && refusing_directory != nullptr) *refusing_directory = directory_of(target);
    return error;
  }
  const InFlightPath in_flight(temporary);
  // The lock that marks the temporary file as in use lasts until the last
  // descriptor of the open file is closed: a second one holds it past the
  // close that reports write errors, until the rename is done.
  const FileDescriptor lock_holder(::dup(fd));
  if (exists) ::fchmod(fd, info.st_mode & 07777);
  int error = write_and_close(fd, text, true);
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return error;
  }
  sync_directory(directory_of(target));
  remove_abandoned_temporaries(target);
  return 0;
}

namespace {

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool changed_since(int fd, const struct stat& before) {
  struct stat now{};
  if (::fstat(fd, &now) != 0) return true;
  if (now.st_size != before.st_size || !same_time(now.st_mtim, before.st_mtim)) return true;
  return now.st_nlink == before.st_nlink && !same_time(now.st_ctim, before.st_ctim);
}

std::expected<int, int> open_for_reading(const std::string& path, int extra_flags) {
  if (path.find('\0') != std::string::npos) return std::unexpected(EINVAL);
  const int fd = open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC | extra_flags);
  if (fd < 0) return std::unexpected(errno);
  return fd;
}

std::expected<std::string, int> read_file_bytes(const std::string& path, std::size_t spare,
                                                bool* changed) {
  const std::expected<int, int> opened = open_for_reading(path);
  if (!opened) return std::unexpected(opened.error());
  const FileDescriptor file(*opened);

  // Regular files say their size: room for it plus one byte lets the read
  // that finds the end of file need no second buffer. The size is only a
  // hint (the file may change; pipes and devices report none).
  std::size_t capacity = 65536;
  struct stat info{};
  const bool regular = ::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode);
  if (regular) {
    capacity = std::max(capacity, static_cast<std::size_t>(info.st_size) + 1 + spare);
  }
  // The buffer is filled by read() directly: resize_and_overwrite spares
  // zero-filling bytes that are overwritten at once.
  std::string content;
  std::size_t used = 0;
  int error = 0;
  bool at_end = false;
  while (!at_end && error == 0) {
    if (used != 0) capacity = used * 2;  // the buffer is full: grow it
    content.resize_and_overwrite(capacity, [&](char* data, std::size_t size) {
      while (used < size) {
        const ssize_t count = ::read(file.get(), data + used, size - used);
        if (count < 0) {
          if (errno == EINTR) continue;
          error = errno;
          break;
        }
        if (count == 0) {
          at_end = true;
          break;
        }
        used += static_cast<std::size_t>(count);
      }
      return used;
    });
  }
  if (error != 0) return std::unexpected(error);
  if (changed != nullptr) {
    *changed = regular && changed_since(file.get(), info);
  }
  if (content.capacity() - content.size() < spare) content.reserve(content.size() + spare);
  return content;
}

std::string strip_utf8_bom(std::string text) {
  if (text.starts_with(kUtf8Bom)) text.erase(0, kUtf8Bom.size());
  return text;
}

std::string_view strip_utf8_bom(std::string_view text) {
  if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
  return text;
}

std::string_view strip_utf8_bom(const char* text) {
  return strip_utf8_bom(std::string_view(text));
}

bool path_exists(const std::string& path) {
  struct stat status{};
  return ::stat(path.c_str(), &status) == 0;
}

bool is_regular_file(const std::string& path) {
  struct stat status{};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool is_endless_device(const std::string& path) {
  struct stat status{};
  if (::stat(path.c_str(), &status) != 0) return false;
  if (S_ISBLK(status.st_mode)) return true;
  if (!S_ISCHR(status.st_mode)) return false;
  // A terminal ends its input when the user says so (/dev/stdin at a prompt). Opening without
  // blocking and without becoming the controlling terminal has no other effect.
  const auto fd = open_for_reading(path, O_NONBLOCK | O_NOCTTY);
  if (!fd) return true;
  const bool terminal = ::isatty(*fd) == 1;
  ::close(*fd);
  return !terminal;
}

std::optional<std::string> device_input_refusal(const std::string& path) {
  if (!is_endless_device(path)) return std::nullopt;
  return fmt::format(
      "{} is not a regular file but a device, whose reading would not end; give a "
      "file, a directory or a pipe",
      visible_text(path));
}

}  // namespace korvex
