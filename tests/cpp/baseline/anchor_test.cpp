// The anchor search against real git histories: start commit, first-parent
// walk, combining, pinned mode and shallow clones.
#include "baseline/anchor.h"
#include "baseline/commit_writer.h"

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/git_fixture.h"
#include "support/trials.h"

namespace korvex {
namespace {

using testing::trial;

using testing::GitWorld;

// Fixture and tests for the baseline anchor search, run on real repositories built by GitWorld.
// save_for stores one trial as the record of a commit, and resolve fills in the default store and
// returns an empty resolution if the search fails. The tests build commit histories, save records
// on chosen commits and set CI branch variables. They then check which records the search picks,
// in what order, and what anchor commit it reports. The cases cover the first-parent walk, its
// combine and depth limits, pull-request merge bases, pinned mode and shallow clones.
class AnchorTest : public GitWorld {
 protected:
  // Saves one trial, whose task names the commit, as the record of `sha`.
  void save_for(const std::string& sha, const std::string& suite = "default") {
    BaselineSaveOptions options;
    options.store = store(suite);
    const auto saved = save_baseline(
        {trial({.task_id = "task-of-" + sha.substr(0, 7), .config_name = "cfg"})}, sha, options);
    ASSERT_TRUE(saved) << saved.error();
  }

  static std::vector<std::string> shas(const AnchorResolution& resolution) {
    std::vector<std::string> result;
    for (const BaselineRecord& record : resolution.records) result.push_back(record.sha);
    return result;
  }

  AnchorResolution resolve(AnchorQuery query) {
    // A query without a suite gets the fixture's default store; one that names a suite keeps it.
    query.store = query.store.suite ? query.store : store();
    auto resolution = resolve_baseline_anchor(query);
    // EXPECT rather than ASSERT lets the test go on; a failed search gives an empty resolution,
    // which then fails the test's own checks.
    EXPECT_TRUE(resolution) << resolution.error();
    return resolution.value_or(AnchorResolution{});
  }
};

TEST_F(AnchorTest, SuiteWithoutRecordsGivesNothingWhateverTheQuery) {
  commit("one");
  // An empty default query, pinned mode and an explicit HEAD base all give nothing when no record
  // exists.
  for (const AnchorQuery& query :
       {AnchorQuery{}, AnchorQuery{.pinned = true}, AnchorQuery{.base = std::string("HEAD")}}) {
    const AnchorResolution resolution = resolve(query);
    EXPECT_TRUE(resolution.records.empty());
    EXPECT_TRUE(resolution.trials.empty());
    EXPECT_EQ(resolution.anchor, std::nullopt);
  }
}

TEST_F(AnchorTest, WalkFromHeadTakesTheNearestRecordsAndJoinsTheirTrials) {
  const std::string c1 = commit("c1");
  const std::string c2 = commit("c2");
  const std::string c3 = commit("c3");
  const std::string c4 = commit("c4");
  save_for(c1);
  save_for(c3);

  // The walk starts at HEAD, which is c4, and stops at the first record, c3. The anchor is still
  // the start commit c4, not the record's commit.
  AnchorResolution nearest = resolve({});
  EXPECT_EQ(shas(nearest), std::vector<std::string>{c3});
  EXPECT_EQ(nearest.anchor, c4);

  // Only two records exist, so asking for three gives both, nearest first, with their trials in
  // the same order.
  AnchorResolution three = resolve({.combine = 3});
  EXPECT_EQ(shas(three), (std::vector<std::string>{c3, c1}));
  ASSERT_EQ(three.trials.size(), 2u);
  EXPECT_EQ(three.trials[0].task_id, "task-of-" + c3.substr(0, 7));
  EXPECT_EQ(three.trials[1].task_id, "task-of-" + c1.substr(0, 7));

  EXPECT_EQ(shas(resolve({.combine = 0})), std::vector<std::string>{c3});
  EXPECT_EQ(shas(resolve({.base = c3})), std::vector<std::string>{c3});  // start included
  // A depth of 1 looks at c4 alone, which has no record, and a depth of 2 reaches c3.
  EXPECT_EQ(shas(resolve({.max_depth = 1})), std::vector<std::string>{});
  EXPECT_EQ(shas(resolve({.max_depth = 2})), std::vector<std::string>{c3});

  AnchorResolution none = resolve({.max_depth = 0});
  EXPECT_TRUE(none.records.empty());
  EXPECT_EQ(none.anchor, c4);

  EXPECT_EQ(resolve_baseline_anchor({.store = store(), .base = std::string("no-such-ref")}),
            std::unexpected("Unknown commit \"no-such-ref\". Pass a full 40-character SHA."));
  // The walk gives c2 and c1 although the limit is 10, because c2 has only one ancestor. An
  // unknown 40-character SHA comes back on its own.
  EXPECT_EQ(walk_first_parent(10, settings(), c2), (std::vector<std::string>{c2, c1}));
  EXPECT_EQ(walk_first_parent(10, settings(), std::string(40, 'e')),
            std::vector<std::string>{std::string(40, 'e')});
}

TEST_F(AnchorTest, PullRequestStartsFromTheMergeBaseWithTheTargetBranch) {
  const std::string c1 = commit("c1");
  const std::string c2 = commit("c2");
  save_for(c1);
  save_for(c2);
  git(work(), {"push", "--quiet", "origin", "main"});
  git(work(), {"checkout", "--quiet", "-b", "feature"});
  const std::string f1 = commit("f1");
  save_for(f1);
  commit("f2");
  commit("f3");
  // main moves on after the branch left it
  git(work(), {"checkout", "--quiet", "main"});
  const std::string c3 = commit("c3");
  save_for(c3);
  git(work(), {"push", "--quiet", "origin", "main"});
  // The origin has main at c3 while the feature branch left main at c2. The merge base is
  // therefore c2, and the record on c3 is not on feature's history.
  git(work(), {"reset", "--quiet", "--hard", c2});
  git(work(), {"checkout", "--quiet", "feature"});

  struct Case {
    std::optional<std::string> github_base_ref;
    std::optional<std::string> gitlab_target;
    std::string expected;
  };
  // Without a target, the walk from f3 reaches f1 first. An empty GITHUB_BASE_REF lets the GitLab
  // variable decide, but an invalid GitHub name ("-x") gives f1 even when the GitLab target is
  // valid.
  const Case cases[] = {
      {std::nullopt, std::nullopt, f1},
      {"main", std::nullopt, c2},
      {"", "main", c2},
      {"no-such-branch", std::nullopt, f1},
      {"-x", "main", f1},  // invalid names count as no target
                           // branch
      {"a..b", std::nullopt, f1},
  };
  for (const Case& c : cases) {
    // Both variables are set on every pass, so no case inherits the previous one's target.
    env_.set("GITHUB_BASE_REF", c.github_base_ref);
    env_.set("CI_MERGE_REQUEST_TARGET_BRANCH_NAME", c.gitlab_target);
    EXPECT_EQ(shas(resolve({})), std::vector<std::string>{c.expected})
        << c.github_base_ref.value_or("<unset>") << " / " << c.gitlab_target.value_or("<unset>");
  }
}

TEST_F(AnchorTest, PinnedModeGivesThePinnedRecordOrNothing) {
  const std::string c1 = commit("c1");
  const std::string c2 = commit("c2");
  save_for(c1);
  save_for(c2);
  // Saved records alone do not make a pin; without a pin file there are no records and no anchor.
  AnchorResolution unpinned = resolve({.pinned = true});
  EXPECT_TRUE(unpinned.records.empty());
  EXPECT_EQ(unpinned.anchor, std::nullopt);

  // The pin names c1 even though c2 is newer, so the result shows the pin is followed rather than
  // the walk.
  ASSERT_TRUE(write_baseline_commit(
      settings(), BranchFile{"suites/default/pinned.json", pin_record_text(c1, "t")}, {}, "pin"));
  AnchorResolution pinned = resolve({.pinned = true});
  EXPECT_EQ(shas(pinned), std::vector<std::string>{c1});
  EXPECT_EQ(pinned.anchor, c1);
  EXPECT_EQ(pinned.trials.size(), 1u);
}

TEST_F(AnchorTest, ShallowCloneIsDeepenedOnceToFindOlderRecords) {
  const std::string c1 = commit("c1");
  save_for(c1);
  // Five later commits put c1 outside a depth-1 clone.
  for (int i = 0; i < 5; ++i) commit("later " + std::to_string(i));
  git(work(), {"push", "--quiet", "origin", "main"});
  git(root_.string(),
      {"clone", "--quiet", "--depth", "1", "--branch", "main", "file://" + origin(), "shallow"});
  const std::string shallow = (root_ / "shallow").string();
  ASSERT_EQ(git(shallow, {"rev-parse", "--is-shallow-repository"}), "true");

  StoreOptions options = store();
  // Only the working directory changes, so the store settings still point at the same origin.
  options.working_directory = shallow;
  const auto found = resolve_baseline_anchor({.store = options});
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(shas(*found), std::vector<std::string>{c1});
}

}  // namespace
}  // namespace korvex
