#pragma once

// The records on the baselines branch: suites/SUITE/SHA.json holds the trials
// saved for one commit of the user's project, suites/SUITE/pinned.json names
// the suite's pinned anchor commit. Reading, showing and saving records, and
// resolving the commit references that users give.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

#include "baseline/store_settings.h"
#include "records/trial.h"

namespace korvex {

// How a baseline was produced; each member optional.
struct BaselineProvenance {
  std::optional<std::string> strategy;
  std::optional<std::string> event;
  std::optional<std::string> ref;
  std::optional<std::string> run_url;

  bool operator==(const BaselineProvenance&) const = default;
};

struct BaselineRecord {
  std::string suite;
  std::string sha;
  std::string created_at;
  std::optional<BaselineProvenance> source;
  std::uint64_t trial_count = 0;
  std::optional<bool> complete;
  std::optional<std::uint64_t> expected_tasks;
  std::vector<EvalTrial> trials;
  // The whole object as read from the branch, or as the save wrote it.
  boost::json::object document;
};

struct BaselineSaveOptions {
  std::optional<std::uint64_t> expected_tasks;
  StoreOptions store;
  std::optional<BaselineProvenance> provenance;
  std::optional<bool> complete;
  // The environment variable the saved commit was read from (GITHUB_SHA, ...), when the results
  // are the evaluation of that commit: the working directory, when it is a git work tree, must
  // then have it checked out.
  std::optional<std::string> commit_variable;
  // With a commit variable, the commit it names when the record is saved under another one
  // (pending results, saved under a pull request's head while the run's commit may be its merge
  // commit): the checkout may then be either of the two, and no other.
  std::optional<std::string> run_commit;
};

// What a save left on the branch.
struct SavedBaseline {
  BaselineRecord record;
  std::string path;       // suites/SUITE/SHA.json
  std::string commit;     // the new commit of the baselines branch
  bool replaced = false;  // the branch held a record for this commit and suite before
};

// ", replacing the baseline saved for this commit before" when the save replaced one, else
// nothing: a second save over the same commit must not pass unnoticed.
std::string replaced_note(const SavedBaseline& saved);

// The first 12 characters of a commit text (all of it when shorter).
std::string short_sha(std::string_view sha);

// The path of a commit's record in a suite: suites/SUITE/SHA.json.
std::string baseline_record_path(std::string_view suite, std::string_view sha);

// The path of a suite's pin file: suites/SUITE/pinned.json.
std::string pin_record_path(std::string_view suite);

// The text of a pin file: {"sha":...,"pinnedAt":...} and a line feed.
std::string pin_record_text(std::string_view sha, std::string_view pinned_at);

// The record's file text: the document in its fixed member order, compact, and
// a line feed. Also sets the record's document.
std::string baseline_record_text(BaselineRecord& record);

// Reads a record leniently from a JSON text; no member is required.
std::expected<BaselineRecord, std::string> parse_baseline_record(std::string_view text);

// The full commit id of a reference (a sha, abbreviated sha, branch, tag,
// "HEAD"...) as `git rev-parse --verify` resolves it in the directory; a
// 40-character lower-case id that the clone does not know is taken as it is.
// Otherwise "Unknown commit \"REF\". Pass a full 40-character SHA.".
std::expected<std::string, std::string> resolve_commit(const std::string& working_directory,
                                                       const std::string& reference);

// The record of the commit in the settings' suite, read through the local ref
// (no fetch). A record whose "sha" is not a full lower-case commit id is
// refused as damaged.
std::expected<BaselineRecord, std::string> read_baseline_record(const StoreSettings& settings,
                                                                const std::string& sha);

// Fetches the branch, resolves the reference and reads its record.
std::expected<BaselineRecord, std::string> show_baseline(const std::string& reference,
                                                         const StoreOptions& options);

// Writes the trials as the record of the resolved commit in one new branch
// commit (replacing an earlier record of that commit). Checks no save guard,
// but with a commit variable it refuses, before anything is fetched or
// written, when the working directory is a git work tree whose HEAD is
// another commit: "the results were evaluated at HEAD {}, but the baseline
// would be saved under {} ({}). ..." with both shas and the variable (with a
// run commit, HEAD may also be that commit).
std::expected<SavedBaseline, std::string> save_baseline(const std::vector<EvalTrial>& trials,
                                                        const std::string& reference,
                                                        const BaselineSaveOptions& options);

// The suite's pinned commit, or nothing when there is no pin file, it is not
// JSON, or its "sha" is not a full lower-case commit id.
std::optional<std::string> read_pin(const StoreSettings& settings);

// (commit, createdAt) for each commit in order; the first failing read ends it.
std::expected<std::vector<std::pair<std::string, std::string>>, std::string> read_baseline_dates(
    const StoreSettings& settings, const std::vector<std::string>& commits);

}  // namespace korvex
