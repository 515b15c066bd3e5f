#pragma once

#include <string>

namespace korvex {

// The system's text for an operating-system error: "<description> (os error
// N)", e.g. "No such file or directory (os error 2)".
std::string os_error_text(int errnum);

}  // namespace korvex
