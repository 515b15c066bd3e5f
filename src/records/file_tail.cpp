#include "records/file_tail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

namespace korvex {
namespace {

// Reads from the current position to the end of the file; false when a read
// fails.
bool read_to_end(int fd, std::string& out) {
  std::array<char, 65536> buffer;
  while (true) {
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    if (count == 0) return true;
    if (count < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out.append(buffer.data(), static_cast<std::size_t>(count));
  }
}

}  // namespace

void read_appended_bytes(FileTail& tail) {
  if (tail.path.find('\0') != std::string::npos) return;
  int fd = -1;
  do {
    // Non-blocking so that a FIFO under the results name cannot hang the
    // watcher in open(); regular files ignore the flag.
    fd = ::open(tail.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return;

  struct stat info {};
  std::string added;
  const bool grown = ::fstat(fd, &info) == 0 && info.st_size > 0 &&
                     static_cast<std::uint64_t>(info.st_size) > tail.offset;
  const bool read =
      grown &&
      ::lseek(fd, static_cast<off_t>(tail.offset), SEEK_SET) == static_cast<off_t>(tail.offset) &&
      read_to_end(fd, added);
  ::close(fd);
  if (!read) return;
  tail.offset += added.size();
  tail.pending += added;
}

std::vector<std::string> take_lines(FileTail& tail, bool final) {
  std::vector<std::string> lines;
  const std::string_view pending = tail.pending;
  std::size_t start = 0;
  for (std::size_t feed = pending.find('\n'); feed != std::string_view::npos;
       feed = pending.find('\n', start)) {
    lines.emplace_back(pending.substr(start, feed - start));
    start = feed + 1;
  }
  if (final) {
    lines.emplace_back(pending.substr(start));
    tail.pending.clear();
  } else {
    tail.pending.erase(0, start);
  }
  return lines;
}

}  // namespace korvex
