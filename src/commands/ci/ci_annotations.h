#pragma once

// The annotations of `korvex ci`: workflow commands in GitHub Actions, coloured console lines
// elsewhere, so that the same run reads well on any CI system and at a terminal. They are the
// only workflow commands Korvex writes; every other line is checked so that it carries none.

#include <string_view>

namespace korvex {

// In GitHub Actions "::error::MESSAGE" (escaped) on standard output; otherwise
// the message in red on standard error.
void annotate_error(std::string_view message);

// In GitHub Actions "::warning::MESSAGE" (escaped) on standard output;
// otherwise "⚠️ " and the message in yellow on standard error.
void annotate_warning(std::string_view message);

// In GitHub Actions "::notice::MESSAGE" (escaped) on standard output;
// otherwise the message, plain, on standard output.
void annotate_notice(std::string_view message);

}  // namespace korvex
