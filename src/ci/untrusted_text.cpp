/*
 * Copies text for printing, turning CR and LF into spaces only inside GitHub Actions.
 */
#include "ci/untrusted_text.h"

#include <algorithm>

#include "ci/ci_environment.h"

namespace korvex {

std::string console_safe_text(std::string_view text) {
  std::string safe(text);
  if (!in_github_actions()) return safe;
  std::replace_if(
      safe.begin(), safe.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return safe;
}

}  // namespace korvex
