#pragma once

// Names from the data listed in one line of a message, a long list cut short.

#include <cstddef>
#include <span>
#include <string>

namespace korvex {

// The names joined by ", ", each shown with visible_text (an empty one as
// ""); beyond `limit` names, the first `limit` followed by " and {} more":
// "a, b, c and 4 more".
std::string listed_names(std::span<const std::string> names, std::size_t limit = 10);

}  // namespace korvex
