#pragma once

// Texts from outside (configuration names and ids, error texts that quote
// input) on their way to the console.

#include <string>
#include <string_view>

namespace korvex {

// The text as it may be printed: unchanged, except inside GitHub Actions
// (GITHUB_ACTIONS is "true"), where every CR and LF becomes a space. There the
// log reads a line that starts with "::" as a workflow command, so data must
// never start a console line of its own.
std::string console_safe_text(std::string_view text);

}  // namespace korvex
