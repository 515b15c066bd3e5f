#include "ci/pr_comment.h"

#include <cctype>
#include <string>

#include <fmt/format.h>

#include "records/environment.h"
#include "records/text_width.h"

namespace korvex {
namespace {

constexpr std::string_view kDefaultApiBase = "https://api.github.com";

constexpr std::string_view kCutNote =
    "\n---\n*This comment was cut to fit GitHub's comment size limit. The full report is in the "
    "step summary of this run, and in the `--report` file when one was written.*";

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

bool equals_ignoring_case(std::string_view text, std::string_view lowered) {
  return text.size() == lowered.size() && starts_with_ignoring_case(text, lowered);
}

bool is_loopback_ipv4(std::string_view host) {
  int parts = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = host.find('.', start);
    const std::string_view part = host.substr(start, dot == std::string_view::npos ? host.npos : dot - start);
    if (part.empty() || part.size() > 3) return false;
    int value = 0;
    for (const char c : part) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255 || (parts == 0 && value != 127)) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

bool is_loopback_host(std::string_view authority) {
  std::string_view host = authority;
  if (host.starts_with('[')) {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    const std::string_view rest = host.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return false;
    return host.substr(1, close - 1) == "::1";
  }
  host = host.substr(0, host.find(':'));
  return equals_ignoring_case(host, "localhost") || is_loopback_ipv4(host);
}

bool is_repository_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

bool is_repository_segment(std::string_view segment) {
  if (segment.empty() || segment == "." || segment == "..") return false;
  for (const char c : segment) {
    if (!is_repository_character(c)) return false;
  }
  return true;
}

bool is_fence_line(std::string_view line) { return line.starts_with("```"); }

}  // namespace

std::string_view to_text(CommentOutcome outcome) {
  return outcome == CommentOutcome::Created ? "created" : "updated";
}

std::string github_api_base() {
  std::optional<std::string> base = env_value("GITHUB_API_URL");
  if (!base || base->empty() || !is_valid_utf8(*base)) return std::string(kDefaultApiBase);
  return std::move(*base);
}

bool is_trusted_api_base(std::string_view base) {
  if (starts_with_ignoring_case(base, "https://")) return true;
  if (!starts_with_ignoring_case(base, "http://")) return false;
  const std::string_view rest = base.substr(7);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // User information, backslashes and blanks make hosts that URL parsers read differently;
  // a loopback stand-in never needs them.
  for (const char c : authority) {
    if (c == '@' || c == '\\' || static_cast<unsigned char>(c) <= ' ') return false;
  }
  return is_loopback_host(authority);
}

bool is_repository_name(std::string_view repository) {
  const std::size_t slash = repository.find('/');
  if (slash == std::string_view::npos) return false;
  return is_repository_segment(repository.substr(0, slash)) &&
         is_repository_segment(repository.substr(slash + 1));
}

std::string comment_body(std::string_view report) {
  std::string body = fmt::format("{}\n{}", kPrCommentMarker, report);
  if (utf16_length(body) <= kMaxCommentCharacters) return body;

  // Keep whole lines while they fit beside the note and a possible closing code fence.
  const std::size_t budget = kMaxCommentCharacters - utf16_length(kCutNote) - 4;
  std::size_t kept = 0;
  std::size_t used = 0;
  bool inside_fence = false;
  bool kept_inside_fence = false;
  for (std::size_t start = 0; start < body.size();) {
    const std::size_t newline = body.find('\n', start);
    if (newline == std::string::npos) break;
    const std::string_view line(body.data() + start, newline - start);
    used += utf16_length(line) + 1;
    if (used > budget) break;
    if (is_fence_line(line)) inside_fence = !inside_fence;
    kept = newline + 1;
    kept_inside_fence = inside_fence;
    start = newline + 1;
  }
  body.resize(kept);
  if (kept_inside_fence) body += "```\n";
  body += kCutNote;
  return body;
}

}  // namespace korvex
