/*
 * Converts baseline records to and from the JSON files on the baselines branch, one file per suite
 * and commit plus one pin file per suite, and reads, shows and saves them through git. Reading
 * runs git show on baselines_ref, parses the text with parse_baseline_record, and then requires
 * the stored sha to be a full commit id. Saving resolves the reference, can refuse results
 * evaluated on another checkout, renders the record with baseline_record_text and hands the file
 * to write_baseline_commit. resolve_commit turns a user-given reference into a full commit id for
 * show_baseline and save_baseline.
 */
#include "baseline/baseline_record.h"

#include <fmt/format.h>

#include "baseline/commit_writer.h"
#include "baseline/git_runner.h"
#include "records/dates.h"
#include "records/json_text.h"
#include "records/json_writer.h"
#include "records/visible_text.h"
#include "system/cancellation.h"

namespace korvex {
namespace {

std::optional<std::string> optional_string_member(const boost::json::object& object,
                                                  std::string_view key) {
  const boost::json::value* value = object.if_contains(key);
  // A missing key and a value of any other JSON kind both give nullopt.
  if (!value || !value->is_string()) return std::nullopt;
  return std::string(value->get_string());
}

std::string string_member(const boost::json::object& object, std::string_view key) {
  return optional_string_member(object, key).value_or(std::string());
}

std::optional<std::uint64_t> unsigned_member(const boost::json::object& object,
                                             std::string_view key) {
  const boost::json::value* value = object.if_contains(key);
  // Only integer JSON values count: a uint64, or an int64 that is not negative. A double such as
  // 3.0, a negative number or any other kind gives nullopt.
  if (!value) return std::nullopt;
  if (value->is_uint64()) return value->get_uint64();
  if (value->is_int64() && value->get_int64() >= 0) {
    return static_cast<std::uint64_t>(value->get_int64());
  }
  return std::nullopt;
}

boost::json::object provenance_to_json(const BaselineProvenance& source) {
  boost::json::object object;
  add_optional_text_field(object, "strategy", source.strategy);
  add_optional_text_field(object, "event", source.event);
  add_optional_text_field(object, "ref", source.ref);
  add_optional_text_field(object, "runUrl", source.run_url);
  return object;
}

// Nothing when the directory is not a git work tree or its HEAD is the commit (or the run's own
// commit, when the record goes under another); otherwise why the results cannot be saved under the
// commit: they were evaluated on another checkout.
std::optional<std::string> checkout_mismatch(const std::string& working_directory,
                                             const std::string& sha, std::string_view given,
                                             const BaselineSaveOptions& options) {
  // commit_variable must be set; save_baseline calls this function only when it is.
  const std::string_view variable = *options.commit_variable;
  const auto work_tree = run_git(working_directory, {"rev-parse", "--is-inside-work-tree"});
  // Outside a git work tree there is no HEAD to compare with, so nothing is refused.
  if (!work_tree || *work_tree != "true") return std::nullopt;
  const auto head = resolve_commit(working_directory, "HEAD");
  if (head && *head == sha) return std::nullopt;
  const std::string evaluated = head ? *head : std::string("(no commit yet)");
  // With a run commit, results evaluated at that commit may be saved under another commit.
  // Example: HEAD A, run A, sha B passes. HEAD C, run A, sha B gets the message naming all three.
  // HEAD C, run B, sha B falls through to the general message below.
  if (options.run_commit) {
    const auto run = resolve_commit(working_directory, *options.run_commit);
    if (head && run && *head == *run) return std::nullopt;
    if (!(run && *run == sha)) {
      return fmt::format(
          "the results were evaluated at HEAD {}, but this run's commit is {} ({}) and its "
          "results would be saved under {}. Only the evaluation of a checkout of one of those "
          "commits can be saved.",
          evaluated, run ? *run : visible_text(*options.run_commit), variable, visible_text(given));
    }
  }
  return fmt::format(
      "the results were evaluated at HEAD {}, but the baseline would be saved under {} ({}). "
      "Only the evaluation of a checkout of that commit can be saved as its baseline.",
      evaluated, visible_text(given), variable);
}

}  // namespace

std::string short_sha(std::string_view sha) {
  // Takes at most the first 12 characters; a shorter text comes back whole.
  return std::string(sha.substr(0, 12));
}

std::string baseline_record_path(std::string_view suite, std::string_view sha) {
  return fmt::format("suites/{}/{}.json", suite, sha);
}

std::string pin_record_path(std::string_view suite) {
  return fmt::format("suites/{}/pinned.json", suite);
}

std::string pin_record_text(std::string_view sha, std::string_view pinned_at) {
  boost::json::object pin;
  pin["sha"] = sha;
  pin["pinnedAt"] = pinned_at;
  // Compact JSON ending in a newline.
  return to_json_text(pin, false) + "\n";
}

std::string baseline_record_text(BaselineRecord& record) {
  boost::json::object document;
  document["schemaVersion"] = 1;
  document["suite"] = record.suite;
  document["sha"] = record.sha;
  document["createdAt"] = record.created_at;
  if (record.source) document["source"] = provenance_to_json(*record.source);
  document["trialCount"] = record.trial_count;
  // complete and expectedTasks, like source, are written only when set.
  if (record.complete) document["complete"] = *record.complete;
  if (record.expected_tasks) document["expectedTasks"] = *record.expected_tasks;
  boost::json::array trials;
  trials.reserve(record.trials.size());
  for (const EvalTrial& trial : record.trials) trials.emplace_back(trial_to_json(trial));
  document["trials"] = std::move(trials);
  // The built document is also stored in record.document, so the record in hand matches the text
  // that is written.
  record.document = std::move(document);
  return to_json_text(record.document, false) + "\n";
}

std::expected<BaselineRecord, std::string> parse_baseline_record(std::string_view text) {
  auto parsed = parse_json_text(text);
  if (!parsed) return std::unexpected(parsed.error());
  if (!parsed->is_object()) return std::unexpected("Baseline record is not a JSON object.");
  BaselineRecord record;
  // The whole parsed document is kept in the record, and the typed fields are then read from it.
  record.document = std::move(parsed->get_object());
  const boost::json::object& document = record.document;

  if (const boost::json::value* trials = document.if_contains("trials");
      trials && trials->is_array()) {
    record.trials.reserve(trials->get_array().size());
    for (const boost::json::value& trial : trials->get_array()) {
      record.trials.push_back(trial_from_json(trial));
    }
  }
  // A missing or non-string suite, sha or createdAt becomes an empty string. Nothing is validated
  // here; read_baseline_record checks the sha.
  record.suite = string_member(document, "suite");
  record.sha = string_member(document, "sha");
  record.created_at = string_member(document, "createdAt");
  if (const boost::json::value* source = document.if_contains("source");
      source && source->is_object()) {
    const boost::json::object& object = source->get_object();
    record.source = BaselineProvenance{
        optional_string_member(object, "strategy"), optional_string_member(object, "event"),
        optional_string_member(object, "ref"), optional_string_member(object, "runUrl")};
  }
  // Without a usable trialCount, the count is the number of parsed trials; a trials member that is
  // not an array gives no trials.
  record.trial_count = unsigned_member(document, "trialCount").value_or(record.trials.size());
  if (const boost::json::value* complete = document.if_contains("complete");
      complete && complete->is_bool()) {
    record.complete = complete->get_bool();
  }
  record.expected_tasks = unsigned_member(document, "expectedTasks");
  return record;
}

std::expected<std::string, std::string> resolve_commit(const std::string& working_directory,
                                                       const std::string& reference) {
  // Checked before git runs, so the all-zero id gets its own message instead of the unknown-commit
  // one.
  if (is_zero_commit_id(reference)) {
    return std::unexpected(fmt::format(
        "\"{}\" is the all-zero commit id, which names no commit (git and CI events write it "
        "for a branch that does not exist yet). Pass the full 40-character SHA of a real commit.",
        reference));
  }
  // --end-of-options keeps a reference such as "--output=FILE" from being read
  // as an option.
  const auto resolved = run_git(working_directory, {"rev-parse", "--verify", "--quiet",
                                                    "--end-of-options", reference + "^{commit}"});
  // ^{commit} peels a tag to its commit, and git's output is used only when it is a full commit
  // id.
  if (resolved && is_full_commit_id(*resolved)) return *resolved;
  // A full id that git cannot resolve, such as a commit absent from the local clone, is accepted
  // as given.
  if (is_full_commit_id(reference)) return reference;
  return std::unexpected(
      fmt::format("Unknown commit \"{}\". Pass a full 40-character SHA.", visible_text(reference)));
}

std::expected<BaselineRecord, std::string> read_baseline_record(const StoreSettings& settings,
                                                                const std::string& sha) {
  // Reads from the local baselines_ref; nothing is fetched here.
  const auto text =
      run_git(settings.working_directory,
              {"show", "--end-of-options",
               fmt::format("{}:{}", baselines_ref, baseline_record_path(settings.suite, sha))});
  // A git failure, including no file at this path, returns the error from run_git.
  if (!text) return std::unexpected(text.error());
  auto record = parse_baseline_record(*text);
  // The sha is printed and becomes the compared commit: like the file name, it must be a commit
  // id, whatever a writer with push access to the branch put there.
  if (record && !is_full_commit_id(record->sha)) {
    return std::unexpected(fmt::format(
        "The baseline record {} is damaged: its \"sha\" \"{}\" is not a 40-character commit "
        "id. Save that commit's baseline again.",
        baseline_record_path(settings.suite, sha), visible_text(record->sha)));
  }
  return record;
}

std::expected<BaselineRecord, std::string> show_baseline(const std::string& reference,
                                                         const StoreOptions& options) {
  const auto settings = resolve_store_settings(options);
  if (!settings) return std::unexpected(settings.error());
  const auto exists = fetch_baselines(*settings);
  if (!exists) return std::unexpected(exists.error());
  // A false value means the branch is still absent after the fetch.
  if (!*exists) {
    return std::unexpected(
        fmt::format("No baselines branch \"{}\" yet.", visible_text(settings->branch)));
  }
  const auto sha = resolve_commit(settings->working_directory, reference);
  if (!sha) return std::unexpected(sha.error());
  auto record = read_baseline_record(*settings, *sha);
  // Any failure to read or validate the record, a damaged one included, is reported as no saved
  // baseline for the commit.
  if (!record) {
    return std::unexpected(
        fmt::format("No saved baseline for {} in suite \"{}\".", short_sha(*sha), settings->suite));
  }
  return record;
}

std::string replaced_note(const SavedBaseline& saved) {
  // Empty when nothing was replaced, so it can be appended to a message unconditionally.
  return saved.replaced ? ", replacing the baseline saved for this commit before" : "";
}

std::expected<SavedBaseline, std::string> save_baseline(const std::vector<EvalTrial>& trials,
                                                        const std::string& reference,
                                                        const BaselineSaveOptions& options) {
  const auto settings = resolve_store_settings(options.store);
  if (!settings) return std::unexpected(settings.error());
  const auto sha = resolve_commit(settings->working_directory, reference);
  if (!sha) return std::unexpected(sha.error());
  // The checkout comparison runs only when the caller names the variable that supplied the commit.
  if (options.commit_variable) {
    if (auto mismatch = checkout_mismatch(settings->working_directory, *sha, reference, options)) {
      return std::unexpected(std::move(*mismatch));
    }
  }

  SavedBaseline saved;
  BaselineRecord& record = saved.record;
  record.suite = settings->suite;
  record.sha = *sha;
  record.created_at = now_iso_text();
  record.source = options.provenance;
  record.trial_count = trials.size();
  record.complete = options.complete;
  record.expected_tasks = options.expected_tasks;
  // The trials are copied into the record, which owns its copy.
  record.trials = trials;
  // Also fills record.document as a side effect.
  std::string text = baseline_record_text(record);

  saved.path = baseline_record_path(record.suite, record.sha);
  const auto commit =
      write_baseline_commit(*settings, BranchFile{saved.path, std::move(text)}, {},
                            fmt::format("baseline({}): {}", record.suite, short_sha(record.sha)));
  if (!commit) return std::unexpected(commit.error());
  saved.commit = *commit;
  // The record replaced another when the commit's parent, the branch tip it was built on, already
  // held one at its path. Asked whether cancelled or not: the record has landed, and the save
  // says so.
  const CancellationHold landed;
  // commit^ does not exist for the branch's first commit, so the check fails there and replaced
  // stays false.
  saved.replaced =
      run_git(settings->working_directory, {"cat-file", "-e", "--end-of-options",
                                            fmt::format("{}^:{}", saved.commit, saved.path)})
          .has_value();
  return saved;
}

std::optional<std::string> read_pin(const StoreSettings& settings) {
  const auto text = run_git(settings.working_directory,
                            {"show", "--end-of-options",
                             fmt::format("{}:{}", baselines_ref, pin_record_path(settings.suite))});
  // A missing, unparsable or non-object pin, or one without a full commit id, gives nullopt rather
  // than an error.
  if (!text) return std::nullopt;
  const auto parsed = read_json_document(*text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  std::optional<std::string> sha = optional_string_member(parsed->get_object(), "sha");
  // The pin names a file and a commit to read: only a full commit id is used.
  if (!sha || !is_full_commit_id(*sha)) return std::nullopt;
  return sha;
}

std::expected<std::vector<std::pair<std::string, std::string>>, std::string> read_baseline_dates(
    const StoreSettings& settings, const std::vector<std::string>& commits) {
  std::vector<std::pair<std::string, std::string>> dates;
  dates.reserve(commits.size());
  // The pairs follow the order of commits, and the first unreadable record ends the whole call
  // with its error.
  for (const std::string& commit : commits) {
    auto record = read_baseline_record(settings, commit);
    if (!record) return std::unexpected(record.error());
    dates.emplace_back(commit, std::move(record->created_at));
  }
  return dates;
}

}  // namespace korvex
