#include "system/file_tail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <expected>
#include <string_view>

#include "system/file_io.h"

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
  // Non-blocking so that a FIFO under the results name cannot hang the
  // watcher in open(); regular files ignore the flag.
  const std::expected<int, int> opened = open_for_reading(tail.path, O_NONBLOCK);
  if (!opened) return;
  const int fd = *opened;

  struct stat info{};
  const bool grown = ::fstat(fd, &info) == 0 && info.st_size > 0 &&
                     static_cast<std::uint64_t>(info.st_size) > tail.offset;
  // The bytes are read straight behind the pending ones, with room made for
  // what the file says it gained: a large file is then read without a
  // second copy and without the buffer doubling as it fills.
  const std::size_t kept = tail.pending.size();
  if (grown) tail.pending.reserve(kept + static_cast<std::uint64_t>(info.st_size) - tail.offset);
  const bool read =
      grown &&
      ::lseek(fd, static_cast<off_t>(tail.offset), SEEK_SET) == static_cast<off_t>(tail.offset) &&
      read_to_end(fd, tail.pending);
  ::close(fd);
  if (!read) {
    tail.pending.resize(kept);
    return;
  }
  tail.offset += tail.pending.size() - kept;
}

void take_each_line(FileTail& tail, bool final, const std::function<void(std::string_view)>& each) {
  const std::string_view pending = tail.pending;
  std::size_t start = 0;
  // A byte-order mark at the very start of the file belongs to no line. The
  // pending bytes begin at the start while the offset counts none beyond them;
  // a mark still incomplete there is taken once its last byte has arrived.
  if (tail.offset == pending.size()) start = pending.size() - strip_utf8_bom(pending).size();
  for (std::size_t feed = pending.find('\n', start); feed != std::string_view::npos;
       feed = pending.find('\n', start)) {
    each(pending.substr(start, feed - start));
    start = feed + 1;
  }
  if (final) {
    each(pending.substr(start));
    tail.pending.clear();
  } else {
    tail.pending.erase(0, start);
  }
}

}  // namespace korvex
