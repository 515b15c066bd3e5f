#pragma once

// A regular file's bytes mapped into memory instead of read into a buffer.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace korvex {

// A private, read-only mapping of a regular file, followed by at least
// `padding` readable zero bytes (json_stream_padding for the streamed
// reader). Reading a large export this way spares copying every byte into
// the heap, and pages handed back with madvise(MADV_DONTNEED) are read from
// the file again should they be needed: the text stays valid throughout.
// The file must not shrink while it is mapped (reading past its new end
// raises SIGBUS), the price every program that maps its input pays.
class MappedFile {
 public:
  // The mapped file; the errno when it cannot be opened or mapped, and
  // ENODEV for anything but a regular file of at least one byte (pipes,
  // devices, and files such as those of /proc that report no size), which
  // the caller reads with read_file_bytes instead.
  static std::expected<MappedFile, int> open(const std::string& path, std::size_t padding);

  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::string_view text() const { return {static_cast<const char*>(data_), size_}; }

 private:
  MappedFile(void* data, std::size_t size, std::size_t length)
      : data_(data), size_(size), length_(length) {}

  void* data_ = nullptr;
  std::size_t size_ = 0;
  // The length of the whole mapping, padding included.
  std::size_t length_ = 0;
};

}  // namespace korvex
