#include "ci/baseline_save_plan.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "ci/ci_environment.h"
#include "system/environment.h"

namespace korvex {
namespace {

// The events of pull requests and of the comments, reviews and workflow runs around them. Their
// run commit (GITHUB_SHA) is a pull request's merge commit, which never lands on a branch as it
// is, or a branch tip while the job may check out and evaluate the pull request's code.
constexpr std::array<std::string_view, 6> kPullRequestEvents{
    "pull_request", "pull_request_target", "issue_comment",
    "workflow_run", "pull_request_review", "pull_request_review_comment"};

bool is_pull_request_event(std::string_view event) {
  return std::find(kPullRequestEvents.begin(), kPullRequestEvents.end(), event) !=
         kPullRequestEvents.end();
}

// The two events whose run commit stands in for the pull request's head when the event names
// none (the merge ref, or the base branch's tip).
bool is_pull_request_proper(std::string_view event) {
  return event == "pull_request" || event == "pull_request_target";
}

BaselineSavePlan skip(std::string_view suite, std::string message) {
  BaselineSavePlan plan;
  plan.suite = std::string(suite);
  plan.message = std::move(message);
  return plan;
}

BaselineSavePlan save_into(std::string suite, std::string_view sha) {
  BaselineSavePlan plan;
  plan.suite = std::move(suite);
  plan.sha = std::string(sha);
  plan.save = true;
  return plan;
}

}  // namespace

std::string_view baseline_strategy_name(BaselineStrategy strategy) {
  switch (strategy) {
    case BaselineStrategy::MergeQueue:
      return "merge-queue";
    case BaselineStrategy::PostMerge:
      return "post-merge";
    case BaselineStrategy::PromotePr:
      return "promote-pr";
  }
  return "";
}

std::string detect_ci_event() {
  if (auto name = read_env_nonempty("GITHUB_EVENT_NAME")) return *name;
  if (read_env_nonempty("CI_MERGE_REQUEST_EVENT_TYPE") == "merge_train") return "merge_group";
  // GitLab sets the merge request's variables in every pipeline that runs for one, whatever its
  // source: a child pipeline of a merge request's pipeline (parent_pipeline) runs the change
  // under review too.
  if (read_env_nonempty("CI_MERGE_REQUEST_IID")) return "pull_request";
  if (auto source = read_env_nonempty("CI_PIPELINE_SOURCE")) {
    // A merge request's pipeline, or one for a pull request of a GitHub repository that GitLab
    // mirrors: either runs the code of a change under review.
    const bool pull_request =
        *source == "merge_request_event" || *source == "external_pull_request_event";
    return pull_request ? "pull_request" : *source;
  }
  return "push";
}

BaselineSavePlan plan_baseline_save(std::string_view event, std::string_view sha,
                                    const std::optional<std::string>& head_sha,
                                    std::string_view suite,
                                    std::optional<BaselineStrategy> strategy) {
  // Saving such a run under its commit would give that commit (under pull_request_target,
  // issue_comment or workflow_run the base branch's tip) the results of code that is not on it.
  const bool pull_request_run = is_pull_request_event(event);
  if (strategy == BaselineStrategy::PromotePr) {
    if (!pull_request_run) {
      return skip(suite,
                  "--baseline-strategy promote-pr only saves pending results on pull request "
                  "runs; promote the merge commit with `korvex baseline promote` once the PR "
                  "merges.");
    }
    if (head_sha) return save_into(fmt::format("{}-pending", suite), *head_sha);
    if (is_pull_request_proper(event)) return save_into(fmt::format("{}-pending", suite), sha);
    return skip(suite, fmt::format("Not saving: this {} event names no pull request head commit "
                                   "(pull_request.head.sha), which --baseline-strategy "
                                   "promote-pr saves pending results under.",
                                   event));
  }
  if (is_pull_request_proper(event)) {
    return skip(suite,
                "Not saving: pull request runs are never saved as a baseline (use "
                "--baseline-strategy promote-pr to save pending results that are promoted on "
                "merge).");
  }
  if (pull_request_run) {
    return skip(suite, fmt::format("Not saving: {} runs are never saved as a baseline, because "
                                   "their commit is not the code that was evaluated (use "
                                   "--baseline-strategy promote-pr to save pending results under "
                                   "the pull request's head commit).",
                                   event));
  }
  return save_into(std::string(suite), sha);
}

}  // namespace korvex
