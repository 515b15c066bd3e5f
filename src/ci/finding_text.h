#pragma once

// The findings of a gate run (violations and warnings) in their two forms: Markdown for the report
// and the pull-request comment, where configuration names stand in bold and are escaped, and plain
// text for the console and the annotations, where they read as they are with their control and
// bidirectional characters shown visibly.

#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

#include "ci/markdown_text.h"
#include "records/visible_text.h"

namespace korvex {

struct FindingText {
  std::string markdown;
  std::string plain;
};

// A text from the results (a configuration name or id) as an argument of format_finding:
// markdown_text in the Markdown form, visible_text in the plain form (so that it can neither start
// a console line of its own nor turn the rest of the finding around).
struct Untrusted {
  std::string_view text;
};

// The pattern without its "**" bold markers, for the plain form.
std::string without_bold(std::string_view text);

namespace finding_detail {

template <typename T>
decltype(auto) markdown_form(const T& value) {
  if constexpr (std::is_same_v<T, Untrusted>) {
    return markdown_text(value.text);
  } else if constexpr (std::is_same_v<T, FindingText>) {
    return std::string_view(value.markdown);
  } else {
    return (value);
  }
}

template <typename T>
decltype(auto) plain_form(const T& value) {
  if constexpr (std::is_same_v<T, Untrusted>) {
    return visible_text(value.text);
  } else if constexpr (std::is_same_v<T, FindingText>) {
    return std::string_view(value.plain);
  } else {
    return (value);
  }
}

}  // namespace finding_detail

// Formats a finding pattern ("**{}** success rate {}% ...") twice: the Markdown form with the
// pattern as it is and each Untrusted argument escaped, the plain form with the pattern's "**"
// removed and each Untrusted argument shown visibly. A FindingText argument gives its matching
// form; any other argument goes into both unchanged.
template <typename... Args>
FindingText format_finding(std::string_view pattern, const Args&... args) {
  return {fmt::format(fmt::runtime(pattern), finding_detail::markdown_form(args)...),
          fmt::format(fmt::runtime(without_bold(pattern)), finding_detail::plain_form(args)...)};
}

}  // namespace korvex
