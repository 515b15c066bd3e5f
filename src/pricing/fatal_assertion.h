#pragma once

#include <string_view>

namespace korvex {

// Stops the process for data compiled into the module that turns out corrupt
// (a build defect): prints the message on standard error, then aborts.
[[noreturn]] void fatal_assertion(std::string_view message);

}  // namespace korvex
