/*
 * Makes the plain form of a finding pattern by deleting each "**" it finds, scanning left to
 * right.
 */
#include "ci/finding_text.h"

namespace korvex {

std::string without_bold(std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, 2) == "**") {
      ++i;
      continue;
    }
    plain += text[i];
  }
  return plain;
}

}  // namespace korvex
