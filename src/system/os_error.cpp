#include "system/os_error.h"

#include <array>
#include <cstring>

#include <fmt/format.h>

namespace korvex {

std::string os_error_text(int errnum) {
  std::array<char, 256> buffer{};
  // The GNU strerror_r returns the description, which may or may not live
  // in the buffer; it never fails, giving "Unknown error N" for unknown codes.
  const char* description = strerror_r(errnum, buffer.data(), buffer.size());
  return fmt::format("{} (os error {})", description, errnum);
}

}  // namespace korvex
