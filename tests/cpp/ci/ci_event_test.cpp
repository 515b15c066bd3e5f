/*
 * Exercises the CI event helpers: reading the JSON event file that GITHUB_EVENT_PATH names,
 * extracting pull-request facts from it, choosing the change's head commit, naming the event from
 * GitHub or GitLab variables, and planning whether a baseline is saved. Most tests are tables of
 * cases run in a loop, each case building its own TestEnvironment inside the loop body. event_from
 * writes the JSON to a temporary file and reads it back through read_ci_event, so every
 * event-based case passes through the same reader that a CI run uses. The last two tests connect
 * detect_ci_event and plan_baseline_save: the detected event name is the first argument of the
 * plan.
 */
#include "ci/ci_event.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ci/baseline_save_plan.h"
#include "test_environment.h"

namespace korvex {
namespace {

using testing::TempFile;
using testing::TestEnvironment;

// The TempFile and TestEnvironment are still alive while read_ci_event runs; both are destroyed at
// the return, after the parsed value has been produced.
boost::json::value event_from(const std::string& text) {
  TempFile file(text, "event.json");
  TestEnvironment environment({{"GITHUB_EVENT_PATH", file.path()}});
  return read_ci_event();
}

// The reader never fails. An unset path, an empty path, a path to no file and unparsable text each
// give an empty object.
TEST(CiEvent, UnreadableOrMissingEventsAreEmptyObjects) {
  {
    TestEnvironment environment({});
    EXPECT_EQ(read_ci_event(), boost::json::object());
  }
  {
    TestEnvironment environment({{"GITHUB_EVENT_PATH", ""}});
    EXPECT_EQ(read_ci_event(), boost::json::object());
  }
  {
    TestEnvironment environment({{"GITHUB_EVENT_PATH", "/nonexistent/korvex/event.json"}});
    EXPECT_EQ(read_ci_event(), boost::json::object());
  }
  EXPECT_EQ(event_from("{not json"), boost::json::object());
  // A well-formed document that is not an object is returned as it is, not replaced by an empty
  // object, so callers of read_ci_event still have to check the kind of value.
  EXPECT_EQ(event_from("[1, 2]"), boost::json::array({1, 2}));
}

// A fork is decided by comparing head.repo.full_name with base.repo.full_name. A named head with a
// missing base, or with a base value of another kind such as null, counts as a fork; an event that
// names no head repository is never a fork. The number is taken only as a non-negative whole
// value: -1, 2.5 and "4" give nothing, while 4.0 gives 4. The head sha must be a string, so 5
// gives nothing. A pull_request that is not an object gives nothing, even when the event has a
// top-level number.
TEST(CiEvent, PullRequestFacts) {
  struct Case {
    const char* event;
    bool fork;
    std::optional<std::uint64_t> number;
    std::optional<std::string> head_sha;
  };
  const Case cases[] = {
      {R"({"pull_request":{"number":7,"head":{"sha":"abc","repo":{"full_name":"someone/repo"}},
          "base":{"repo":{"full_name":"org/repo"}}}})",
       true, 7, "abc"},
      // A head repository without a base counts as a fork.
      {R"({"pull_request":{"head":{"repo":{"full_name":"someone/repo"}}}})", true, {}, {}},
      {R"({"pull_request":{"number":12,"head":{"sha":"def","repo":{"full_name":"org/repo"}},
          "base":{"repo":{"full_name":"org/repo"}}}})",
       false, 12, "def"},
      // Values of other kinds still differ from the head's.
      {R"({"pull_request":{"head":{"repo":{"full_name":"org/repo"}},
          "base":{"repo":{"full_name":null}}}})",
       true,
       {},
       {}},
      // No head repository named: not a fork.
      {R"({"pull_request":{"number":3,"head":{"sha":5}}})", false, 3, {}},
      {R"({"pull_request":{"number":-1}})", false, {}, {}},
      {R"({"pull_request":{"number":2.5}})", false, {}, {}},
      {R"({"pull_request":{"number":"4"}})", false, {}, {}},
      {R"({"pull_request":{"number":4.0}})", false, 4, {}},
      {R"({"pull_request":"yes","number":1})", false, {}, {}},
      {R"({"push":{"head":{"sha":"x"}}})", false, {}, {}},
  };
  for (const Case& c : cases) {
    const boost::json::value event = event_from(c.event);
    // All cases share one assertion site, so the trace prints the event text of the failing case.
    SCOPED_TRACE(c.event);
    EXPECT_EQ(is_fork_pull_request(event), c.fork);
    EXPECT_EQ(pull_request_number(event), c.number);
    EXPECT_EQ(pull_request_head_sha(event), c.head_sha);
  }
}

// The head comes first from pull_request.head.sha in the event, then from
// CI_MERGE_REQUEST_SOURCE_BRANCH_SHA. An empty variable gives nullopt rather than an empty string,
// and CI_COMMIT_SHA is never taken as the head.
TEST(CiEvent, TheChangesHeadComesFromTheEventThenFromGitLab) {
  struct Case {
    const char* event;
    std::vector<std::pair<std::string, std::string>> variables;
    std::optional<std::string> head;
  };
  const Case cases[] = {
      {R"({"pull_request":{"head":{"sha":"abc"}}})",
       {{"CI_MERGE_REQUEST_SOURCE_BRANCH_SHA", "def"}},
       "abc"},
      // A merged-results pipeline: CI_COMMIT_SHA is the merged commit, the head is given apart.
      {"{}", {{"CI_MERGE_REQUEST_SOURCE_BRANCH_SHA", "def"}, {"CI_COMMIT_SHA", "m"}}, "def"},
      // GitLab leaves it empty in a plain merge-request pipeline, whose commit is the head.
      {"{}", {{"CI_MERGE_REQUEST_SOURCE_BRANCH_SHA", ""}}, std::nullopt},
      {"{}", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    const boost::json::value event = event_from(c.event);
    // The case's variables are set only after event_from has returned, by which time the
    // environment object of event_from is already destroyed.
    TestEnvironment environment(c.variables);
    EXPECT_EQ(change_head_sha(event), c.head) << c.event;
  }
}

// A non-empty GITHUB_EVENT_NAME wins over every GitLab variable, including a merge-request IID; an
// empty one is passed over. GitLab's merge_train event type becomes merge_group, and merged_result
// becomes pull_request. A non-empty CI_MERGE_REQUEST_IID makes any source a pull_request unless
// the event type is merge_train; an empty IID leaves the source as it is. Both the \xff case and
// the case with no variables yield push.
TEST(CiEvent, DetectsTheEventFromGitHubThenGitLabVariables) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> variables;
    const char* event;
  };
  const Case cases[] = {
      {{{"GITHUB_EVENT_NAME", "merge_group"}, {"CI_PIPELINE_SOURCE", "merge_request_event"}},
       "merge_group"},
      {{{"GITHUB_EVENT_NAME", "pull_request_target"}}, "pull_request_target"},
      {{{"GITHUB_EVENT_NAME", ""}, {"CI_MERGE_REQUEST_EVENT_TYPE", "merge_train"}}, "merge_group"},
      {{{"CI_MERGE_REQUEST_EVENT_TYPE", "merged_result"},
        {"CI_PIPELINE_SOURCE", "merge_request_event"}},
       "pull_request"},
      {{{"CI_PIPELINE_SOURCE", "schedule"}}, "schedule"},
      // A child pipeline of a merge request's pipeline gets the merge request's variables: it
      // runs the change under review, whatever its source says. A merge train stays a queue.
      {{{"CI_PIPELINE_SOURCE", "parent_pipeline"},
        {"CI_MERGE_REQUEST_IID", "7"},
        {"CI_MERGE_REQUEST_SOURCE_BRANCH_SHA", "abc"}},
       "pull_request"},
      {{{"CI_PIPELINE_SOURCE", "pipeline"}, {"CI_MERGE_REQUEST_IID", "7"}}, "pull_request"},
      {{{"CI_PIPELINE_SOURCE", "parent_pipeline"},
        {"CI_MERGE_REQUEST_IID", "7"},
        {"CI_MERGE_REQUEST_EVENT_TYPE", "merge_train"}},
       "merge_group"},
      {{{"CI_PIPELINE_SOURCE", "parent_pipeline"}, {"CI_MERGE_REQUEST_IID", ""}},
       "parent_pipeline"},
      {{{"GITHUB_EVENT_NAME", "push"}, {"CI_MERGE_REQUEST_IID", "7"}}, "push"},
      {{{"GITHUB_EVENT_NAME", "\xff"}}, "push"},
      {{}, "push"},
  };
  for (const Case& c : cases) {
    TestEnvironment environment(c.variables);
    EXPECT_EQ(detect_ci_event(), c.event);
  }
}

// Each pipeline source GitLab names: the pipelines of a change under review are pull-request runs
// and are never saved; the others save under their commit.
TEST(CiEvent, EachGitLabPipelineSourceIsSavedOnlyWhenItIsNoPullRequest) {
  // Every source maps to its own name except the two merge-request sources, which become
  // pull_request. With no head and no strategy, the plan then saves exactly when the event is not
  // pull_request.
  struct Case {
    const char* source;
    const char* event;
  };
  const Case cases[] = {
      {"merge_request_event", "pull_request"},
      {"external_pull_request_event", "pull_request"},
      {"push", "push"},
      {"web", "web"},
      {"schedule", "schedule"},
      {"api", "api"},
      {"trigger", "trigger"},
      {"pipeline", "pipeline"},
      {"parent_pipeline", "parent_pipeline"},
      {"external", "external"},
      {"chat", "chat"},
      {"webide", "webide"},
      {"ondemand_dast_scan", "ondemand_dast_scan"},
      {"ondemand_dast_validation", "ondemand_dast_validation"},
      {"security_orchestration_policy", "security_orchestration_policy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    TestEnvironment environment({{"CI_PIPELINE_SOURCE", c.source}});
    const std::string event = detect_ci_event();
    EXPECT_EQ(event, c.event);
    // c.event is a const char*, so it is wrapped in a string_view to compare contents rather than
    // pointers.
    const bool pull_request = std::string_view(c.event) == "pull_request";
    // The arguments are the run commit "HEAD", no event head, suite "default" and no strategy.
    EXPECT_EQ(plan_baseline_save(event, "HEAD", {}, "default", {}).save, !pull_request);
  }
}

// Without promote-pr, pull_request and pull_request_target are skipped with kPullRequestMessage,
// comment, review and workflow_run events are skipped with never_saved, and push, merge_group and
// workflow_dispatch save suite "default" under the run commit. With promote-pr,
// pull_request_target and the review events save "default-pending" under the event's head,
// comment-like events with no head are refused with no_head, and push is refused with
// kPromoteMessage.
TEST(BaselineSavePlan, DecidesByEventAndStrategy) {
  constexpr const char* kPullRequestMessage =
      "Not saving: pull request runs are never saved as a baseline (use --baseline-strategy "
      "promote-pr to save pending results that are promoted on merge).";
  constexpr const char* kPromoteMessage =
      "--baseline-strategy promote-pr only saves pending results on pull request runs; promote "
      "the merge commit with `korvex baseline promote` once the PR merges.";
  struct Case {
    const char* event;
    std::optional<std::string> head;
    std::optional<BaselineStrategy> strategy;
    BaselineSavePlan plan;
  };
  // Builds a saving plan: suite and sha are set, save is true, and the message keeps its default.
  auto save = [](std::string suite, std::string sha) {
    BaselineSavePlan plan;
    plan.suite = std::move(suite);
    plan.sha = std::move(sha);
    plan.save = true;
    return plan;
  };
  // Builds a refusal: the suite stays "default", save and sha keep their defaults, and only the
  // message is set.
  auto skip = [](std::string message) {
    BaselineSavePlan plan;
    plan.suite = "default";
    plan.message = std::move(message);
    return plan;
  };
  // Comment, review and workflow_run events run at a commit that is not the evaluated code.
  auto never_saved = [&](std::string_view event) {
    return skip(fmt::format(
        "Not saving: {} runs are never saved as a baseline, because their commit is not the code "
        "that was evaluated (use --baseline-strategy promote-pr to save pending results under the "
        "pull request's head commit).",
        event));
  };
  // The refusal for a promote-pr run whose event carries no pull_request.head.sha.
  auto no_head = [&](std::string_view event) {
    return skip(fmt::format(
        "Not saving: this {} event names no pull request head commit (pull_request.head.sha), "
        "which --baseline-strategy promote-pr saves pending results under.",
        event));
  };
  // A pull_request with no head under promote-pr still saves, under the run commit "HEAD", whereas
  // comment-like events without a head are refused with no_head.
  const Case cases[] = {
      {"pull_request", "head1", BaselineStrategy::PromotePr, save("default-pending", "head1")},
      {"pull_request", {}, BaselineStrategy::PromotePr, save("default-pending", "HEAD")},
      {"push", "head1", BaselineStrategy::PromotePr, skip(kPromoteMessage)},
      // pull_request_target runs the base branch's tip as GITHUB_SHA with the pull request's
      // results: saved only as pending results under the head commit.
      {"pull_request_target", "head1", BaselineStrategy::PromotePr,
       save("default-pending", "head1")},
      {"pull_request_target", "head1", {}, skip(kPullRequestMessage)},
      {"pull_request_target", "head1", BaselineStrategy::MergeQueue, skip(kPullRequestMessage)},
      // An /evaluate comment, a review or a workflow_run after a pull request's workflow: never
      // under the run's commit, pending results only under a head commit the event names.
      {"issue_comment", "head1", BaselineStrategy::PostMerge, never_saved("issue_comment")},
      {"issue_comment", {}, {}, never_saved("issue_comment")},
      {"issue_comment", {}, BaselineStrategy::PromotePr, no_head("issue_comment")},
      {"workflow_run", {}, BaselineStrategy::MergeQueue, never_saved("workflow_run")},
      {"workflow_run", {}, BaselineStrategy::PromotePr, no_head("workflow_run")},
      {"pull_request_review", "head1", BaselineStrategy::PostMerge,
       never_saved("pull_request_review")},
      {"pull_request_review", "head1", BaselineStrategy::PromotePr,
       save("default-pending", "head1")},
      {"pull_request_review", {}, BaselineStrategy::PromotePr, no_head("pull_request_review")},
      {"pull_request_review_comment", {}, {}, never_saved("pull_request_review_comment")},
      {"pull_request_review_comment", "head1", BaselineStrategy::PromotePr,
       save("default-pending", "head1")},
      {"pull_request", "head1", {}, skip(kPullRequestMessage)},
      {"pull_request", {}, BaselineStrategy::PostMerge, skip(kPullRequestMessage)},
      {"push", "head1", {}, save("default", "HEAD")},
      {"merge_group", {}, BaselineStrategy::MergeQueue, save("default", "HEAD")},
      {"workflow_dispatch", {}, BaselineStrategy::PostMerge, save("default", "HEAD")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    // Every case passes the same run commit "HEAD" and base suite "default", so each expected sha
    // comes either from this argument or from c.head, and each suite is "default" or
    // "default-pending".
    EXPECT_EQ(plan_baseline_save(c.event, "HEAD", c.head, "default", c.strategy), c.plan);
  }
}

}  // namespace
}  // namespace korvex
