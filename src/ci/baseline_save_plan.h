#pragma once

// The CI event of a run and the plan that says whether, and where, `ci --save-baseline` saves
// its results as a baseline.

#include <optional>
#include <string>
#include <string_view>

namespace korvex {

// How the baselines that `ci` saves are produced.
enum class BaselineStrategy { MergeQueue, PostMerge, PromotePr };

// "merge-queue", "post-merge", "promote-pr": the words `--baseline-strategy` accepts.
std::string_view baseline_strategy_name(BaselineStrategy strategy);

// The event of the run: GITHUB_EVENT_NAME unchanged; on GitLab CI "merge_group" for a merge
// train, "pull_request" for any other pipeline of a merge request (CI_MERGE_REQUEST_IID set,
// whatever the source, so also its child pipelines) and for an external pull-request pipeline,
// else CI_PIPELINE_SOURCE unchanged; "push"
// when nothing is known. Unset, empty and non-UTF-8 variables count as absent.
std::string detect_ci_event();

struct BaselineSavePlan {
  std::string suite;
  std::optional<std::string> sha;      // present exactly when saving
  std::optional<std::string> message;  // why nothing is saved; present exactly when not saving
  bool save = false;

  bool operator==(const BaselineSavePlan&) const = default;
};

// Pull-request runs (the event text "pull_request", "pull_request_target", "issue_comment",
// "workflow_run", "pull_request_review" or "pull_request_review_comment" exactly), whose run
// commit is not the evaluated code, save only under promote-pr, into the suite "{suite}-pending"
// under the pull request's head commit; without one, "pull_request" and "pull_request_target"
// take the run's commit and the others save nothing. promote-pr saves nothing elsewhere; every
// other strategy saves every run but pull-request runs into the suite under the run's commit.
BaselineSavePlan plan_baseline_save(std::string_view event, std::string_view sha,
                                    const std::optional<std::string>& head_sha,
                                    std::string_view suite,
                                    std::optional<BaselineStrategy> strategy);

}  // namespace korvex
