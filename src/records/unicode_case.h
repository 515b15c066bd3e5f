#pragma once

// Case-insensitive matching of model and provider names.

#include <string>
#include <string_view>

namespace korvex {

// The text with full Unicode lower-casing (locale-independent, with the
// context rules such as the final sigma), as JavaScript's toLowerCase does.
// Invalid UTF-8 sequences become U+FFFD.
std::string unicode_lower(std::string_view text);

// Whether `text` lower-cased equals `lowered`, which the caller has already
// lower-cased. ASCII texts are compared without building a new string.
bool lower_equals(std::string_view text, std::string_view lowered);

}  // namespace korvex
