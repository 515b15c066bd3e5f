#pragma once

// The annotations of `korvex ci`: workflow commands in GitHub Actions, coloured console lines
// elsewhere, so that the same run reads well on any CI system and at a terminal.

#include <string_view>

namespace korvex {

// In GitHub Actions "::error::MESSAGE" (escaped) on standard output; otherwise
// the message in red on standard error.
void annotate_error(std::string_view message);

// In GitHub Actions "::warning::MESSAGE" (escaped) on standard output;
// otherwise "⚠️ " and the message in yellow on standard error.
void annotate_warning(std::string_view message);

}  // namespace korvex
