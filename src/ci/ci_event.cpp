/*
 * Reads the GitHub Actions event document and takes pull-request facts from it, tolerating any
 * missing or mistyped member. member and pull_request return null at the first step that is absent
 * or not an object, so chained lookups such as pull_request.head.repo.full_name need no checks in
 * between; each public function checks only the type of the final value.
 */
#include "ci/ci_event.h"

#include <cmath>

#include <boost/json/object.hpp>

#include "records/json_text.h"
#include "system/environment.h"
#include "system/file_io.h"

namespace korvex {
namespace {

// The member `key` of `value` when `value` is an object that has it.
const boost::json::value* member(const boost::json::value* value, std::string_view key) {
  if (value == nullptr || !value->is_object()) return nullptr;
  return value->get_object().if_contains(key);
}

const boost::json::value* pull_request(const boost::json::value& event) {
  const boost::json::value* found = member(&event, "pull_request");
  return found != nullptr && found->is_object() ? found : nullptr;
}

// pull_request.SIDE.repo.full_name.
const boost::json::value* repository_full_name(const boost::json::value* request,
                                               std::string_view side) {
  return member(member(member(request, side), "repo"), "full_name");
}

}  // namespace

boost::json::value read_ci_event() {
  const std::optional<std::string> path = env_value("GITHUB_EVENT_PATH");
  // Unset path, unreadable file and invalid JSON all give the same empty object, indistinguishable
  // from an event without a pull request.
  if (!path || path->empty()) return boost::json::object();
  const auto bytes = read_file_bytes(*path);
  if (!bytes) return boost::json::object();
  auto document = read_json_document(*bytes);
  if (!document) return boost::json::object();
  return std::move(*document);
}

bool is_fork_pull_request(const boost::json::value& event) {
  const boost::json::value* request = pull_request(event);
  const boost::json::value* head = repository_full_name(request, "head");
  // Without a head repository name the event is never a fork; with one, a missing base name counts
  // as a fork.
  if (head == nullptr) return false;
  const boost::json::value* base = repository_full_name(request, "base");
  return base == nullptr || *base != *head;
}

std::optional<std::uint64_t> pull_request_number(const boost::json::value& event) {
  const boost::json::value* number = member(pull_request(event), "number");
  if (number == nullptr) return std::nullopt;
  return json_non_negative_integer(*number);
}

std::optional<std::string> pull_request_head_sha(const boost::json::value& event) {
  const boost::json::value* sha = member(member(pull_request(event), "head"), "sha");
  if (sha == nullptr || !sha->is_string()) return std::nullopt;
  return std::string(sha->get_string());
}

std::optional<std::string> change_head_sha(const boost::json::value& event) {
  // The event's head commit wins; the GitLab variable is read only when the event has none, as
  // with the empty object that a missing event file gives.
  if (auto head = pull_request_head_sha(event)) return head;
  return read_env_nonempty("CI_MERGE_REQUEST_SOURCE_BRANCH_SHA");
}

std::optional<std::uint64_t> json_non_negative_integer(const boost::json::value& value) {
  if (value.is_uint64()) return value.get_uint64();
  if (value.is_int64()) {
    if (value.get_int64() < 0) return std::nullopt;
    return static_cast<std::uint64_t>(value.get_int64());
  }
  if (value.is_double()) {
    const double number = value.get_double();
    // 18446744073709551616.0 is 2^64, the first double that no uint64 holds.
    if (!(number >= 0) || number >= 18446744073709551616.0 || std::trunc(number) != number) {
      return std::nullopt;
    }
    return static_cast<std::uint64_t>(number);
  }
  return std::nullopt;
}

}  // namespace korvex
