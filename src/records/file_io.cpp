#include "records/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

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

}  // namespace

std::expected<std::string, int> read_file_bytes(const std::string& path, std::size_t spare) {
  // A NUL would silently cut the path short and open another file.
  if (path.find('\0') != std::string::npos) return std::unexpected(EINVAL);
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(errno);
  const FileDescriptor file(fd);

  // Regular files say their size: room for it plus one byte lets the read
  // that finds the end of file need no second buffer. The size is only a
  // hint (the file may change; pipes and devices report none).
  std::size_t capacity = 65536;
  struct stat info {};
  if (::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode)) {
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

}  // namespace korvex
