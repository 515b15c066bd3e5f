// The baseline store against real git: settings, fetch and listing, records,
// pins and commit references.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "baseline/baseline_record.h"
#include "baseline/commit_writer.h"
#include "baseline/store_settings.h"
#include "support/git_fixture.h"
#include "support/trials.h"

namespace korvex {
namespace {

using testing::trial;

using testing::GitWorld;

const std::string sha_a = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const std::string sha_b = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

class StoreTest : public GitWorld {
 protected:
  void put(const std::string& path, const std::string& content) {
    ASSERT_TRUE(write_baseline_commit(settings(), BranchFile{path, content}, {}, "test: " + path));
  }
};

TEST(StoreSettingsTest, DefaultsAndChecks) {
  const auto defaults = resolve_store_settings({});
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->suite, "default");
  EXPECT_EQ(defaults->remote, "origin");
  EXPECT_EQ(defaults->branch, "korvex/baselines");
  EXPECT_EQ(defaults->working_directory, std::filesystem::current_path().string());

  struct Case {
    StoreOptions options;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {{.suite = "nightly.v2_x-1"}, std::nullopt},
      {{.suite = ""}, "Invalid suite name \"\" (letters, digits, . _ - only)."},
      {{.suite = "a/b"}, "Invalid suite name \"a/b\" (letters, digits, . _ - only)."},
      {{.suite = "a b"}, "Invalid suite name \"a b\" (letters, digits, . _ - only)."},
      {{.suite = "caf\xc3\xa9"},
       "Invalid suite name \"caf\xc3\xa9\" (letters, digits, . _ - only)."},
      {{.suite = "."}, "Invalid suite name \".\" (letters, digits, . _ - only)."},
      {{.suite = ".."}, "Invalid suite name \"..\" (letters, digits, . _ - only)."},
      {{.remote = "https://example.com/repo.git"}, std::nullopt},
      {{.remote = "--upload-pack=touch /tmp/x"},
       "Invalid git remote \"--upload-pack=touch /tmp/x\": a remote is a name or URL and cannot "
       "be empty or begin with \"-\"."},
      {{.remote = ""},
       "Invalid git remote \"\": a remote is a name or URL and cannot be empty or begin with "
       "\"-\"."},
      {{.branch = "-b"}, "Invalid branch name \"-b\"."},
      {{.branch = "a..b"}, "Invalid branch name \"a..b\"."},
  };
  for (const Case& c : cases) {
    const auto resolved = resolve_store_settings(c.options);
    if (c.error) {
      EXPECT_EQ(resolved, std::unexpected(*c.error));
    } else {
      EXPECT_TRUE(resolved) << resolved.error();
    }
  }
}

TEST_F(StoreTest, BranchNamesFollowGitsOwnRules) {
  const char* names[] = {"korvex/baselines",
                         "main",
                         "a.b",
                         "x/y/z",
                         "caf\xc3\xa9",
                         "v1.0-rc",
                         "",
                         "-x",
                         ".hidden",
                         "a/.b",
                         "a..b",
                         "a.lock",
                         "a/b.lock/c",
                         "a//b",
                         "a/",
                         "a.",
                         "@",
                         "a@{b",
                         "a b",
                         "a~1",
                         "a^",
                         "a:b",
                         "a?",
                         "a*",
                         "a[",
                         "a\\b",
                         "a\x01",
                         "a\x7f",
                         "@{-1}",
                         "HEAD",
                         "x@y",
                         "/a"};
  for (const char* name : names) {
    const std::string text = name;
    // git itself, asked the same question: the ref must be well formed, and
    // `check-ref-format --branch` also refuses a leading "-" and "HEAD".
    const bool git_accepts = !text.starts_with('-') && text != "HEAD" &&
                             run_git(work(), {"check-ref-format", "refs/heads/" + text});
    EXPECT_EQ(is_valid_branch_name(text), git_accepts) << text;
  }
}

TEST_F(StoreTest, ListingWithoutBranchIsEmptyAndUnreachableRemoteIsAnError) {
  EXPECT_EQ(list_baselines(store()), std::vector<std::string>{});
  StoreOptions unreachable = store();
  unreachable.remote = (root_ / "nowhere.git").string();
  EXPECT_EQ(list_baselines(unreachable),
            std::unexpected("Cannot reach git remote \"" + *unreachable.remote +
                            "\" to read baselines."));
}

TEST_F(StoreTest, WithoutGitEveryOperationSaysGitCouldNotStart) {
  env_.set("PATH", (root_ / "empty").string());
  const std::string message = "Failed to run git: No such file or directory (os error 2)";
  EXPECT_EQ(list_baselines(store()), std::unexpected(message));
  EXPECT_EQ(write_baseline_commit(settings(), BranchFile{"f", "x"}, {}, "m"),
            std::unexpected(message));
  EXPECT_EQ(resolve_commit(work(), "HEAD"),
            std::unexpected("Unknown commit \"HEAD\". Pass a full 40-character SHA."));
}

TEST_F(StoreTest, ListingKeepsOnlyRecordNamesInNameOrder) {
  put("suites/default/" + sha_b + ".json", "{}\n");
  put("suites/default/" + sha_a + ".json", "{}\n");
  put("suites/default/pinned.json", "{}\n");
  put("suites/default/README", "notes\n");
  put("suites/default/" + std::string(40, 'C') + ".json", "{}\n");
  put("suites/default/" + std::string(40, 'c'), "{}\n");
  put("suites/default/sub/" + sha_a + ".json", "{}\n");
  put("suites/other/" + std::string(40, 'd') + ".json", "{}\n");
  EXPECT_EQ(list_baselines(store()),
            (std::vector<std::string>{sha_a, sha_b, std::string(40, 'c')}));
  EXPECT_EQ(list_baselines(store("missing")), std::vector<std::string>{});
}

TEST_F(StoreTest, BranchWhoseNameOnlyEndsLikeTheStoreBranchIsNotTheStoreBranch) {
  // refs/heads/x/korvex/baselines matches ls-remote's tail pattern for
  // korvex/baselines; the store must still see no branch.
  StoreSettings other = settings();
  other.branch = "x/korvex/baselines";
  ASSERT_TRUE(write_baseline_commit(other, BranchFile{"a", "b"}, {}, "other"));
  EXPECT_EQ(fetch_baselines(settings()), false);
  EXPECT_EQ(list_baselines(store()), std::vector<std::string>{});
}

TEST_F(StoreTest, SavedRecordIsExactJsonAndReadsBack) {
  const std::string head = commit("first");
  std::vector<EvalTrial> trials = {
      trial({.task_id = "t1",
             .config_id = "gpt",
             .config_name = "gpt",
             .cost_usd = 0.5,
             .passed = true}),
      trial({.task_id = "t2", .config_id = "gpt", .config_name = "gpt", .cost_usd = 0.25})};
  BaselineSaveOptions options;
  options.store = store();
  options.provenance = BaselineProvenance{"manual", "push", "refs/heads/main", std::nullopt};
  options.complete = true;
  options.expected_tasks = 2;
  const auto saved = save_baseline(trials, "HEAD", options);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->path, "suites/default/" + head + ".json");
  EXPECT_EQ(saved->record.sha, head);

  const std::string text = git(work(), {"show", "refs/korvex/baselines:" + saved->path});
  EXPECT_EQ(text,
            "{\"schemaVersion\":1,\"suite\":\"default\",\"sha\":\"" + head + "\",\"createdAt\":\"" +
                saved->record.created_at +
                "\",\"source\":{\"strategy\":\"manual\",\"event\":\"push\",\"ref\":\"refs/heads/"
                "main\"},\"trialCount\":2,\"complete\":true,\"expectedTasks\":2,\"trials\":[{"
                "\"taskId\":\"t1\",\"configId\":\"gpt\",\"configName\":\"gpt\",\"model\":\"\","
                "\"provider\":\"\",\"costUsd\":0.5,\"passed\":true},{\"taskId\":\"t2\","
                "\"configId\":\"gpt\",\"configName\":\"gpt\",\"model\":\"\",\"provider\":\"\","
                "\"costUsd\":0.25,\"passed\":false}]}");
  EXPECT_EQ(git(origin(), {"log", "-1", "--format=%s", "korvex/baselines"}),
            "baseline(default): " + head.substr(0, 12));
  EXPECT_EQ(git(origin(), {"rev-parse", "korvex/baselines"}), saved->commit);

  const auto read = read_baseline_record(settings(), head);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->suite, "default");
  EXPECT_EQ(read->sha, head);
  EXPECT_EQ(read->created_at, saved->record.created_at);
  EXPECT_EQ(read->source, options.provenance);
  EXPECT_EQ(read->trial_count, 2u);
  EXPECT_EQ(read->complete, true);
  EXPECT_EQ(read->expected_tasks, 2u);
  ASSERT_EQ(read->trials.size(), 2u);
  EXPECT_EQ(read->trials[1].task_id, "t2");
  EXPECT_EQ(read->document, saved->record.document);

  // Saving again replaces the record; the listing names the commit once.
  ASSERT_TRUE(save_baseline({trials[0]}, head.substr(0, 9), options));
  EXPECT_EQ(list_baselines(store()), std::vector<std::string>{head});
  EXPECT_EQ(read_baseline_record(settings(), head)->trial_count, 1u);
}

TEST_F(StoreTest, EmptyProvenanceIsAnEmptySourceObject) {
  commit("first");
  BaselineSaveOptions options;
  options.store = store();
  options.provenance = BaselineProvenance{};
  const auto saved = save_baseline({}, sha_a, options);
  ASSERT_TRUE(saved) << saved.error();
  const std::string text = git(work(), {"show", "refs/korvex/baselines:" + saved->path});
  EXPECT_NE(text.find(",\"source\":{},\"trialCount\":0,\"trials\":[]}"), std::string::npos) << text;
}

TEST(BaselineRecordTest, MembersAreReadLeniently) {
  struct Case {
    const char* text;
    std::uint64_t trial_count;
    std::optional<bool> complete;
    std::optional<std::uint64_t> expected_tasks;
    std::size_t trials;
  };
  const Case cases[] = {
      {R"({"trials":[{},{}]})", 2, std::nullopt, std::nullopt, 2},
      {R"({"trialCount":-3,"trials":[{}]})", 1, std::nullopt, std::nullopt, 1},
      {R"({"trialCount":2.5,"trials":[{}]})", 1, std::nullopt, std::nullopt, 1},
      {R"({"trialCount":7,"trials":{"a":1}})", 7, std::nullopt, std::nullopt, 0},
      {R"({"complete":"true","expectedTasks":2.5})", 0, std::nullopt, std::nullopt, 0},
      {R"({"complete":false,"expectedTasks":4})", 0, false, 4, 0},
  };
  for (const Case& c : cases) {
    const auto record = parse_baseline_record(c.text);
    ASSERT_TRUE(record) << c.text;
    EXPECT_EQ(record->trial_count, c.trial_count) << c.text;
    EXPECT_EQ(record->complete, c.complete) << c.text;
    EXPECT_EQ(record->expected_tasks, c.expected_tasks) << c.text;
    EXPECT_EQ(record->trials.size(), c.trials) << c.text;
  }
  const auto sourced =
      parse_baseline_record(R"({"suite":3,"sha":"x","source":{"strategy":"p","event":1}})");
  ASSERT_TRUE(sourced);
  EXPECT_EQ(sourced->suite, "");
  EXPECT_EQ(sourced->sha, "x");
  EXPECT_EQ(sourced->source, (BaselineProvenance{"p", std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(parse_baseline_record("[1]"), std::unexpected("Baseline record is not a JSON object."));
  EXPECT_FALSE(parse_baseline_record("{"));
}

TEST_F(StoreTest, CommitReferencesResolveOnlyAsCommits) {
  const std::string first = commit("first");
  const std::string second = commit("second");
  git(work(), {"tag", "v1", first});
  const auto marker = root_ / "injected";
  struct Case {
    std::string reference;
    std::expected<std::string, std::string> expected;
  };
  const Case cases[] = {
      {"HEAD", second},
      {"v1", first},
      {second.substr(0, 8), second},
      {sha_a, sha_a},  // unknown to the clone, but a full id
      {"abcdef1", std::unexpected("Unknown commit \"abcdef1\". Pass a full 40-character SHA.")},
      {std::string(40, 'A'), std::unexpected("Unknown commit \"" + std::string(40, 'A') +
                                             "\". Pass a full 40-character SHA.")},
      {"--output=" + marker.string(),
       std::unexpected("Unknown commit \"--output=" + marker.string() +
                       "\". Pass a full 40-character SHA.")},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve_commit(work(), c.reference), c.expected);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(StoreTest, ShowNamesTheMissingPieceAndPinsNeedAFullId) {
  const std::string head = commit("first");
  EXPECT_EQ(show_baseline("HEAD", store()),
            std::unexpected("No baselines branch \"korvex/baselines\" yet."));
  BaselineSaveOptions options;
  options.store = store();
  ASSERT_TRUE(save_baseline(
      {trial(
          {.task_id = "t", .config_id = "c", .config_name = "c", .cost_usd = 1, .passed = true})},
      "HEAD", options));
  EXPECT_EQ(show_baseline("HEAD", store())->sha, head);
  EXPECT_EQ(show_baseline(sha_a, store()),
            std::unexpected("No saved baseline for aaaaaaaaaaaa in suite \"default\"."));
  EXPECT_EQ(show_baseline("nope", store()),
            std::unexpected("Unknown commit \"nope\". Pass a full 40-character SHA."));

  EXPECT_EQ(read_pin(settings()), std::nullopt);
  const std::string pin_path = "suites/default/pinned.json";
  const std::pair<std::string, std::optional<std::string>> pins[] = {
      {R"({"sha":")" + head + R"(","pinnedAt":"x"})", head},
      {R"({"sha":42})", std::nullopt},
      {R"({"sha":"HEAD"})", std::nullopt},
      {R"({"sha":"../../x"})", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& [text, expected] : pins) {
    put(pin_path, text);
    EXPECT_EQ(read_pin(settings()), expected) << text;
  }
}

TEST_F(StoreTest, DatesComeInOrderAndTheFirstFailureEnds) {
  put("suites/default/" + sha_a + ".json",
      R"({"sha":")" + sha_a + R"(","createdAt":"2026-01-02T00:00:00.000Z"})");
  put("suites/default/" + sha_b + ".json",
      R"({"sha":")" + sha_b + R"(","createdAt":"2026-01-01T00:00:00.000Z"})");
  ASSERT_TRUE(fetch_baselines(settings()));
  EXPECT_EQ(read_baseline_dates(settings(), {sha_b, sha_a}),
            (std::vector<std::pair<std::string, std::string>>{
                {sha_b, "2026-01-01T00:00:00.000Z"}, {sha_a, "2026-01-02T00:00:00.000Z"}}));
  EXPECT_FALSE(read_baseline_dates(settings(), {sha_a, std::string(40, 'c')}));
}

TEST_F(StoreTest, TheCheckoutsSubmoduleSettingsPlayNoPartInTheStore) {
  // A checkout's .gitmodules is the change's own text; a fetch that recursed into submodules
  // would read it (and this setting makes such a fetch fail).
  std::filesystem::create_directories(work());
  {
    std::ofstream(work() + "/.gitmodules")
        << "[submodule \"x\"]\n\tpath = x\n\turl = ../elsewhere\n[fetch]\n"
           "\trecurseSubmodules = garbage\n";
  }
  git(work(), {"add", ".gitmodules"});
  commit("submodules");
  BaselineSaveOptions options;
  options.store = store();
  ASSERT_TRUE(
      save_baseline({trial({.task_id = "t", .config_id = "c", .passed = true})}, "HEAD", options));
  const auto listed = list_baselines(settings());
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(listed->size(), 1u);
}

TEST_F(StoreTest, ARecordWhoseShaIsNoCommitIdIsRefusedWhenRead) {
  const std::string path = "suites/default/" + sha_a + ".json";
  const std::string damaged = "The baseline record " + path + " is damaged: its \"sha\" ";
  const std::pair<std::string, std::optional<std::string>> records[] = {
      {R"({"sha":")" + sha_a + R"("})", std::nullopt},
      {R"({"sha":"##[debug]KVX"})",
       damaged + "\"##\\x5bdebug]KVX\" is not a 40-character commit id. Save that commit's "
                 "baseline again."},
      {R"({"sha":"aaaaaaaaaaaa\n::debug::KVXaaaaaaaaaaaaaaaaaaaaaaa"})",
       damaged + "\"aaaaaaaaaaaa\\n::debug::KVXaaaaaaaaaaaaaaaaaaaaaaa\" is not a 40-character "
                 "commit id. Save that commit's baseline again."},
      {R"({"sha":")" + std::string(40, 'A') + R"("})", std::nullopt},
      {R"({"sha":42})", damaged + "\"\" is not a 40-character commit id. Save that commit's "
                                  "baseline again."},
      {"{}", damaged + "\"\" is not a 40-character commit id. Save that commit's baseline again."},
  };
  for (const auto& [text, error] : records) {
    put(path, text);
    ASSERT_TRUE(fetch_baselines(settings()));
    const auto record = read_baseline_record(settings(), sha_a);
    if (error) {
      EXPECT_EQ(record, std::unexpected(*error)) << text;
    } else if (text.find(sha_a) != std::string::npos) {
      EXPECT_TRUE(record) << text;
    } else {
      EXPECT_FALSE(record) << text;
    }
  }
}

}  // namespace
}  // namespace korvex
