/*
 * Creates or updates the one marked pull-request comment through GitHub's REST API.
 * upsert_pr_comment first checks the API base and the repository name, so the token goes out only
 * on an accepted base. It then lists the pull request's comments page by page through
 * GitHubClient, looking for the first one whose body starts with the marker. A found comment is
 * patched; otherwise a new one is posted. Both requests carry the same JSON body, built from the
 * marker, the report and, when too long, a cut note.
 */
#include "ci/pr_comment.h"

#include <cctype>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "ci/ci_environment.h"
#include "ci/ci_event.h"
#include "ci/report_cut.h"
#include "korvex_version.h"
#include "net/http_client.h"
#include "records/json_text.h"
#include "records/json_writer.h"
#include "records/text_width.h"
#include "records/url_text.h"
#include "records/visible_text.h"
#include "system/environment.h"

namespace korvex {
namespace {

constexpr std::string_view kDefaultApiBase = "https://api.github.com";

// Together these cap the search at 5000 comments, 50 pages of 100; a marked comment beyond that is
// not found, and a new one is posted.
constexpr std::size_t kCommentsPerPage = 100;
constexpr int kMaxListPages = 50;

// Appended by cut_to_fit only when the marked report is longer than a comment may be.
constexpr std::string_view kCutNote =
    "\n---\n*The rest of this report was cut here to fit GitHub's size limit for a comment. The "
    "full report is in the step summary of this run, and in the `--report` file when one was "
    "written.*";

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
    const std::string_view part =
        host.substr(start, dot == std::string_view::npos ? host.npos : dot - start);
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
  // A bracketed host is IPv6, and only "[::1]" counts as loopback, optionally followed by ":port";
  // anything else after the bracket rejects it.
  if (host.starts_with('[')) {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    const std::string_view rest = host.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return false;
    return host.substr(1, close - 1) == "::1";
  }
  // Drops everything from the first colon on, so "localhost:8080" is checked as "localhost".
  host = host.substr(0, host.find(':'));
  return equals_ignoring_case(host, "localhost") || is_loopback_ipv4(host);
}

bool is_repository_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

bool is_repository_segment(std::string_view segment) {
  // A segment of "." or ".." would act as a path step once placed in the request URL, so both are
  // refused even though their characters are allowed.
  if (segment.empty() || segment == "." || segment == "..") return false;
  for (const char c : segment) {
    if (!is_repository_character(c)) return false;
  }
  return true;
}

// The "message" of an error answer (GitHub's 403 says "Resource not accessible by integration"
// when the job's token lacks a permission), trimmed and shown visibly (one line); nothing when the
// body has none.
std::optional<std::string> api_error_message(std::string_view body) {
  // An answer that is not JSON or not an object, or whose message is missing or not a string,
  // yields nothing; the caller's error then keeps just the status and reason.
  const auto document = read_json_document(body);
  if (!document || !document->is_object()) return std::nullopt;
  const boost::json::value* message = document->get_object().if_contains("message");
  if (message == nullptr || !message->is_string()) return std::nullopt;
  const std::string_view text = trim_unicode_whitespace(std::string_view(message->get_string()));
  if (text.empty()) return std::nullopt;
  return visible_text(text);
}

class GitHubClient {
 public:
  // The header value is built once here and reused on every request of this client.
  explicit GitHubClient(std::string_view token) : authorization_(fmt::format("Bearer {}", token)) {}

  // The response of a request that completed with a status below 400, or the error text.
  std::expected<HttpResponse, std::string> send(HttpMethod method, std::string url,
                                                std::string body = {}) const {
    HttpRequest request;
    request.method = method;
    request.url = std::move(url);
    request.headers = {{"Authorization", authorization_},
                       {"Accept", "application/vnd.github+json"},
                       {"X-GitHub-Api-Version", "2022-11-28"},
                       {"User-Agent", fmt::format("korvex/{}", kKorvexVersion)}};
    // Only non-GET requests declare a JSON body.
    if (method != HttpMethod::Get) request.headers.emplace_back("Content-Type", "application/json");
    request.body = std::move(body);
    // The response timeout is 20 seconds and the connection timeout 30.
    request.timeout = std::chrono::seconds(20);
    request.connect_timeout = std::chrono::seconds(30);
    auto response = http_request(request);
    if (!response) return std::unexpected(std::move(response.error()));
    // A transport failure passes its own text through unchanged. A status of 400 or more becomes
    // one line naming the status, the visible reason phrase and, when present, the API's message.
    if (response->status >= 400) {
      std::string error = fmt::format("GitHub API returned HTTP {} ({})", response->status,
                                      visible_text(trim_unicode_whitespace(response->reason)));
      if (const auto message = api_error_message(response->body)) {
        error += fmt::format(": {}", *message);
      }
      return std::unexpected(std::move(error));
    }
    return response;
  }

 private:
  std::string authorization_;
};

// The id of the first listed comment whose body begins with the marker; nothing when the search
// ends without one.
std::expected<std::optional<std::uint64_t>, std::string> find_marked_comment(
    const GitHubClient& client, std::string_view base, std::string_view repository,
    std::uint64_t number) {
  // Pages are numbered from 1 and scanned in order, so the first marked comment in listing order
  // wins.
  for (int page = 1; page <= kMaxListPages; ++page) {
    auto response = client.send(
        HttpMethod::Get, fmt::format("{}/repos/{}/issues/{}/comments?per_page={}&page={}", base,
                                     repository, number, kCommentsPerPage, page));
    if (!response) return std::unexpected(std::move(response.error()));
    const auto document = read_json_document(response->body);
    // Invalid JSON ends the search with an error. A valid answer that is not an array counts as
    // not found, which leads to a new comment being posted.
    if (!document) return std::unexpected(document.error());
    if (!document->is_array()) return std::nullopt;
    const boost::json::array& comments = document->get_array();
    for (const boost::json::value& comment : comments) {
      const boost::json::value* body =
          comment.is_object() ? comment.get_object().if_contains("body") : nullptr;
      // Entries that are not objects or lack a string body are skipped.
      if (body == nullptr || !body->is_string()) continue;
      // The comments this system writes begin with the marker; one that merely quotes it
      // (someone asking about the bot) is a person's comment and must never be overwritten.
      if (!std::string_view(body->get_string()).starts_with(kPrCommentMarker)) continue;
      const boost::json::value* id = comment.get_object().if_contains("id");
      // A marked comment without an id stops the search as not found instead of looking further.
      if (id == nullptr) return std::nullopt;
      return json_non_negative_integer(*id);
    }
    // A page with fewer than 100 entries is the last one, so no empty page is requested after it.
    if (comments.size() < kCommentsPerPage) return std::nullopt;
  }
  return std::nullopt;
}

std::string comment_request_body(std::string_view report) {
  // write_json_string quotes and escapes the body, giving {"body":"..."}.
  std::string json = "{\"body\":";
  write_json_string(json, comment_body(report));
  json += "}";
  return json;
}

}  // namespace

std::expected<CommentOutcome, std::string> upsert_pr_comment(std::string_view token,
                                                             std::string_view repository,
                                                             std::uint64_t number,
                                                             std::string_view report) {
  // Both checks come before the client is built, so no request at all, not even the listing, is
  // made to a refused base or for a malformed repository.
  const std::string base = github_api_base();
  if (!is_trusted_api_base(base)) {
    return std::unexpected(fmt::format(
        "not sending the GitHub token to {}: the API base must use https (plain http only on a "
        "loopback address)",
        visible_text(redact_url(base))));
  }
  if (!is_repository_name(repository)) {
    return std::unexpected("GITHUB_REPOSITORY is not of the form owner/name");
  }
  const GitHubClient client(token);
  auto found = find_marked_comment(client, base, repository, number);
  if (!found) return std::unexpected(std::move(found.error()));
  // Built only after the search succeeded, then moved into whichever of the two requests is sent.
  std::string body = comment_request_body(report);
  if (*found) {
    auto updated = client.send(
        HttpMethod::Patch, fmt::format("{}/repos/{}/issues/comments/{}", base, repository, **found),
        std::move(body));
    if (!updated) return std::unexpected(std::move(updated.error()));
    return CommentOutcome::Updated;
  }
  auto created = client.send(
      HttpMethod::Post, fmt::format("{}/repos/{}/issues/{}/comments", base, repository, number),
      std::move(body));
  if (!created) return std::unexpected(std::move(created.error()));
  return CommentOutcome::Created;
}

std::string github_api_base() {
  return read_env_nonempty("GITHUB_API_URL").value_or(std::string(kDefaultApiBase));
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
  // Splits at the first "/", so any further "/" lands in the name segment and fails its character
  // check: "a/b/c" is refused.
  const std::size_t slash = repository.find('/');
  if (slash == std::string_view::npos) return false;
  return is_repository_segment(repository.substr(0, slash)) &&
         is_repository_segment(repository.substr(slash + 1));
}

std::string comment_body(std::string_view report) {
  // The limit is counted in UTF-16 code units, and the marker and its newline count toward the
  // 65536 as well.
  return cut_to_fit(fmt::format("{}\n{}", kPrCommentMarker, report), kMaxCommentCharacters,
                    SizeUnit::Utf16CodeUnits, kCutNote);
}

}  // namespace korvex
