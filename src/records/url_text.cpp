#include "records/url_text.h"

#include <algorithm>

namespace korvex {
namespace {

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The length of "scheme://" at the start of the text (RFC 3986: a letter,
// then letters, digits, "+", "-" or "."), or 0 when the text has none.
std::size_t scheme_prefix_length(std::string_view text) {
  if (text.empty() || !is_ascii_letter(text.front())) return 0;
  std::size_t index = 1;
  while (index < text.size() &&
         (is_ascii_letter(text[index]) || (text[index] >= '0' && text[index] <= '9') ||
          text[index] == '+' || text[index] == '-' || text[index] == '.')) {
    ++index;
  }
  return text.substr(index).starts_with("://") ? index + 3 : 0;
}

}  // namespace

std::string redact_url(std::string_view url) {
  const std::size_t authority_start = scheme_prefix_length(url);
  if (authority_start == 0) return std::string(url);

  std::string redacted(url.substr(0, authority_start));
  std::string_view rest = url.substr(authority_start);
  const std::size_t authority_end = std::min(rest.find_first_of("/?#"), rest.size());
  const std::string_view authority = rest.substr(0, authority_end);
  // The host follows the last "@": a password may itself hold an "@".
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    redacted += "***";
    redacted += authority.substr(at);
  } else {
    redacted += authority;
  }
  rest.remove_prefix(authority_end);

  const std::size_t fragment_start = std::min(rest.find('#'), rest.size());
  const std::size_t query_start = rest.substr(0, fragment_start).find('?');
  if (query_start == std::string_view::npos || query_start + 1 == fragment_start) {
    redacted += rest;
    return redacted;
  }
  redacted += rest.substr(0, query_start + 1);
  redacted += "***";
  redacted += rest.substr(fragment_start);
  return redacted;
}

}  // namespace korvex
