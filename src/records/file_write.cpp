#include "records/file_write.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include <fmt/format.h>

namespace korvex {
namespace {

// The directory part of the path with its separator ("dir/"), empty for a
// bare file name, so that the temporary name lands beside the target.
std::string_view directory_prefix(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash + 1);
}

std::uint64_t random_suffix() {
  std::uint64_t value = 0;
  if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value)) {
    value = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull ^
            reinterpret_cast<std::uintptr_t>(&value);
  }
  return value;
}

// Creates a fresh temporary file beside the target; O_EXCL guarantees that
// no existing file (or link planted under the name) is ever written through.
std::expected<std::pair<int, std::string>, int> create_temporary(const std::string& path) {
  const std::string_view prefix = directory_prefix(path);
  const std::string_view name = std::string_view(path).substr(prefix.size());
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string temporary = fmt::format("{}.{}.{:016x}.tmp", prefix, name, random_suffix());
    int fd = -1;
    do {
      fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) return std::pair{fd, std::move(temporary)};
    if (errno != EEXIST) return std::unexpected(errno);
  }
  return std::unexpected(EEXIST);
}

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// The errno of close, unless it only reports an interruption (the descriptor
// is closed then all the same); 0 when it succeeded.
int close_error(int fd) {
  return ::close(fd) != 0 && errno != EINTR ? errno : 0;
}

}  // namespace

std::expected<void, int> replace_file_contents(const std::string& path, std::string_view bytes) {
  // A NUL would silently cut the path short and write another file.
  if (path.find('\0') != std::string::npos) return std::unexpected(EINVAL);
  if (path.empty()) return std::unexpected(ENOENT);
  auto created = create_temporary(path);
  if (!created) return std::unexpected(created.error());
  const auto [fd, temporary] = std::move(*created);

  int error = write_all(fd, bytes);
  const int closed = close_error(fd);
  if (error == 0) error = closed;
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return std::unexpected(error);
  }
  return {};
}

std::expected<void, int> write_file_contents(const std::string& path, std::string_view bytes) {
  if (path.find('\0') != std::string::npos) return std::unexpected(EINVAL);
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(errno);
  int error = write_all(fd, bytes);
  const int closed = close_error(fd);
  if (error == 0) error = closed;
  if (error != 0) return std::unexpected(error);
  return {};
}

}  // namespace korvex
