#pragma once

// The sticky pull-request comment: one comment per pull request, found by its hidden marker and
// updated on every run, over the GitHub REST API.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace korvex {

// The hidden HTML marker that the comment body starts with; only a comment whose body begins with
// it is taken for the sticky comment.
inline constexpr std::string_view kPrCommentMarker = "<!-- korvex-gate-report -->";

// The longest comment body GitHub accepts, in characters.
inline constexpr std::size_t kMaxCommentCharacters = 65536;

enum class CommentOutcome { Created, Updated };

// Creates or updates the marked comment of pull request `number` in `repository` (owner/name)
// with the report as its body. The API base is GITHUB_API_URL when set and not empty, else
// GitHub's public API. Prints nothing; gives the outcome or one error text.
//
// The token is sent only to an https base, or to plain http on a loopback address (for local
// stand-ins); any other base is refused before a request is made.
std::expected<CommentOutcome, std::string> upsert_pr_comment(std::string_view token,
                                                             std::string_view repository,
                                                             std::uint64_t number,
                                                             std::string_view report);

// The API base: GITHUB_API_URL when it is set, valid UTF-8 and not empty (unchanged), else
// "https://api.github.com".
std::string github_api_base();

// Whether the base may receive the token: "https://" in any letter case, or "http://" whose host
// is "localhost", an IPv4 address in 127.0.0.0/8 or "[::1]".
bool is_trusted_api_base(std::string_view base);

// Whether the text has GitHub's owner/name form: two non-empty segments of ASCII letters, digits,
// ".", "_" and "-", separated by one "/", neither segment "." or "..". Anything else could steer
// the request path to another API route.
bool is_repository_name(std::string_view repository);

// The comment body "{marker}\n{report}", cut at a line boundary when it is longer than GitHub
// accepts, with a closing note that points to the step summary and the report file.
std::string comment_body(std::string_view report);

}  // namespace korvex
