#pragma once

// A regular file's bytes mapped into memory instead of read into a buffer.

#include <sys/stat.h>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace korvex {

// Where the SIGBUS handler finds a mapping (system/guarded_ranges.h).
struct GuardedRange;

// A private, read-only mapping of a regular file, followed by at least
// `padding` readable zero bytes (json_stream_padding for the streamed
// reader). Reading a large export this way spares copying every byte into
// the heap, and pages handed back with madvise(MADV_DONTNEED) are read from
// the file again should they be needed.
//
// Another process may cut the file short or rewrite it while it is mapped.
// Reading a page past the file's new end raises SIGBUS, which would end the
// process: a handler for it puts zero pages in place of the missing ones and
// marks the mapping as changed, so the reader reads zeros and finishes, and
// the caller, asking changed() once it is done, reports the change instead
// of whatever the reader made of the text.
class MappedFile {
 public:
  // The mapped file; the errno when it cannot be opened or mapped, and
  // ENODEV for anything but a regular file of at least one byte (pipes,
  // devices, and files such as those of /proc that report no size), and for
  // a file that could not be guarded as above (another SIGBUS handler took
  // the place of ours, or the calling thread blocks SIGBUS), which the
  // caller reads with read_file_bytes instead. The mapping is read on the
  // thread that opened it.
  static std::expected<MappedFile, int> open(const std::string& path, std::size_t padding);

  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::string_view text() const { return {static_cast<const char*>(data_), size_}; }

  // Whether the file changed since it was mapped: part of it went missing
  // while it was read, or its status says so (changed_since). A text read
  // from a changed file is not the file's content.
  bool changed() const;

 private:
  MappedFile(void* data, std::size_t size, std::size_t length, int fd, const struct stat& status,
             GuardedRange* guard)
      : data_(data), size_(size), length_(length), fd_(fd), status_(status), guard_(guard) {}
  void unmap();

  void* data_ = nullptr;
  std::size_t size_ = 0;
  // The length of the whole mapping, padding included.
  std::size_t length_ = 0;
  // Kept open to compare the file's status at the end with its status when
  // it was mapped.
  int fd_ = -1;
  struct stat status_{};
  GuardedRange* guard_ = nullptr;
};

// "{path} changed while it was read (it was truncated or rewritten); run
// again once it is complete": for an input that changed under its reader
// (MappedFile::changed, read_file_bytes' `changed`).
std::string changed_while_read_message(std::string_view path);

}  // namespace korvex
