#include "records/mapped_file.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "records/file_io.h"
#include "records/memory_pages.h"

namespace korvex {

std::expected<MappedFile, int> MappedFile::open(const std::string& path, std::size_t padding) {
  const std::expected<int, int> opened = open_for_reading(path);
  if (!opened) return std::unexpected(opened.error());
  const int fd = *opened;
  struct stat info {};
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
  if (!regular) {
    ::close(fd);
    return std::unexpected(ENODEV);
  }
  const auto size = static_cast<std::size_t>(info.st_size);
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
  ::close(fd);
  return MappedFile(data, size, length);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      length_(std::exchange(other.length_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) ::munmap(data_, length_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    length_ = std::exchange(other.length_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) ::munmap(data_, length_);
}

}  // namespace korvex
