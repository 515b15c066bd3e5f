#include "ci/baseline_save_plan.h"

#include <fmt/format.h>

#include "ci/ci_environment.h"
#include "records/environment.h"

namespace korvex {
namespace {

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
  if (auto source = read_env_nonempty("CI_PIPELINE_SOURCE")) {
    return *source == "merge_request_event" ? "pull_request" : *source;
  }
  return "push";
}

BaselineSavePlan plan_baseline_save(std::string_view event, std::string_view sha,
                                    const std::optional<std::string>& head_sha,
                                    std::string_view suite,
                                    std::optional<BaselineStrategy> strategy) {
  // Under pull_request_target the run's commit is the base branch's tip while the results come
  // from the pull request's code: saving them under that commit would replace the base branch's
  // baseline with results of code that is not on it.
  const bool pull_request_run = event == "pull_request" || event == "pull_request_target";
  if (strategy == BaselineStrategy::PromotePr) {
    if (!pull_request_run) {
      return skip(suite,
                  "--baseline-strategy promote-pr only saves pending results on pull request "
                  "runs; promote the merge commit with `korvex baseline promote` once the PR "
                  "merges.");
    }
    return save_into(fmt::format("{}-pending", suite), head_sha ? *head_sha : sha);
  }
  if (pull_request_run) {
    return skip(suite,
                "Not saving: pull request runs are never saved as a baseline (use "
                "--baseline-strategy promote-pr to save pending results that are promoted on "
                "merge).");
  }
  return save_into(std::string(suite), sha);
}

}  // namespace korvex
