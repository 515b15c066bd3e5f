#pragma once

// The event document of a GitHub Actions run (the file named by GITHUB_EVENT_PATH) and the
// pull-request facts that the ci command reads from it.

#include <cstdint>
#include <optional>
#include <string>

#include <boost/json/value.hpp>

namespace korvex {

// The event document. An unset or empty GITHUB_EVENT_PATH, a file that cannot be read and a text
// that is not JSON all give an empty object, so that callers treat them as "no event".
boost::json::value read_ci_event();

// Whether the event is a pull request from another repository: its "pull_request" object names a
// head repository (head.repo.full_name present) and the base repository's full_name is absent or
// a different value.
bool is_fork_pull_request(const boost::json::value& event);

// pull_request.number when it is a non-negative whole number.
std::optional<std::uint64_t> pull_request_number(const boost::json::value& event);

// pull_request.head.sha when it is a string.
std::optional<std::string> pull_request_head_sha(const boost::json::value& event);

// The head commit of the change under review, which pending results are saved under and
// `baseline promote` is later given: pull_request.head.sha of the event, else GitLab's
// CI_MERGE_REQUEST_SOURCE_BRANCH_SHA (set in merged-results pipelines, whose CI_COMMIT_SHA is the
// merged commit). Nothing when neither is given.
std::optional<std::string> change_head_sha(const boost::json::value& event);

// The value of a JSON number that holds a non-negative whole number (an integer of either kind,
// or a double without a fraction below 2^64); nothing for every other value.
std::optional<std::uint64_t> json_non_negative_integer(const boost::json::value& value);

}  // namespace korvex
