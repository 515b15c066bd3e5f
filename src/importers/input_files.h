#pragma once

#include <dirent.h>

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "importers/input_format.h"
#include "pricing/catalog.h"
#include "records/trial.h"

namespace korvex {

// Why loading failed. Failures are not printed here: the commands report a discovery failure (no
// file for an argument), a refused file (one in another encoding than UTF-8, empty, or holding a
// cost or token count that is NaN or infinite; the message names it) and a file that changed
// while it was read as "Error: {}" and end with exit code 1, and word a read or import failure
// in their own context.
struct LoadError {
  enum class Stage { Discovery, Refused, Import, Changed };
  Stage stage = Stage::Import;
  std::string message;

  bool operator==(const LoadError&) const = default;
};

using EvalLoadResult = std::expected<std::vector<EvalTrial>, LoadError>;

// Turns path arguments (files, directories, wildcard patterns) into the list
// of input files, argument after argument. Fails with the first argument's
// message that finds nothing, or with device_input_refusal's for a device.
// A file reached again (the same device and inode as one listed before it) is
// listed once, where it was first reached, and repeated_file_notice is
// appended to `notices` when given.
std::expected<std::vector<std::string>, std::string> collect_input_files(
    const std::vector<std::string>& arguments, std::vector<std::string>* notices = nullptr);

// The warning for trials that name no configuration: they all fall into one
// configuration without a name, which a report shows as an empty row. None
// when `nameless` is 0.
std::optional<std::string> nameless_configuration_warning(std::size_t nameless, std::size_t trials);

// A reader's warning about one file as it is shown: "{path}: {warning}", the
// path shown with visible_text.
std::string file_warning(std::string_view path, std::string_view warning);

// "{path} is the same file as {first}; its trials are read once", or "{path} is reached more
// than once; …" where both name it alike.
std::string repeated_file_notice(std::string_view path, std::string_view first);

// Loads every input file the arguments name and joins their trials. Fails with
// the discovery message, the refusal of a file Korvex cannot read ("{path} is
// UTF-16 text; ...", "{path} is empty", "{path}: trial 3 ...: costUsd is Infinity; ..." as
// non_finite_trial_refusal words it), changed_while_read_message for a file
// that changed while it was read, or with the first read or import message,
// the file's path in front when discovery found more than one file.
// Where a reader took a default for data it could not find or read, or
// trials name no configuration, the warnings are appended to `warnings` as
// "{path}: {warning}" (the path shown with visible_text), file after file, the
// files loaded before a failure included.
//
// With TrialSources::Drop the trials need not keep the objects they were read
// from (source_json): for a command that never writes trials back, which
// then spares the memory of keeping them. `rates` are the run's rates in
// force, as import_eval_data takes them.
enum class TrialSources { Keep, Drop };
EvalLoadResult load_eval_files(const std::vector<std::string>& arguments, InputFormat format,
                               std::vector<std::string>& warnings,
                               TrialSources sources = TrialSources::Keep,
                               RatesInForce* rates = nullptr);

// The message for inputs that yielded no trial at all: "Input file yielded 0
// evaluation trials: {path} read as {format}. Check file format or contents.",
// each file named with the format it was read as (the detected one for
// auto), and with other_shape_note's note where the format was given.
std::string zero_trials_message(const std::vector<std::string>& arguments, InputFormat format);

// For a file read as a format given by name (not auto) that did not read as
// it: "read as {format}, the format given; Korvex sees a {detected} export of
// {n} trials in it: give the format {detected} or auto" when detection reads
// trials from it, else that it sees no other export. None for auto, or when
// detection gives the format given.
std::optional<std::string> other_shape_note(std::string_view text, InputFormat format);

// The message of a file whose import failed with `message`, as the loaders
// give it: with other_shape_note's note in parentheses, and the file's path
// in front of a refusal as unrecognised (the caller adds no other path).
std::string file_import_failure(std::string_view path, std::string_view text, InputFormat format,
                                std::string message);

// An open directory listing that yields every entry but "." and "..".
class DirectoryListing {
 public:
  struct Entry {
    std::string name;
    unsigned char type = DT_UNKNOWN;  // as the listing reports it
  };

  // Opens the listing of `path` (the empty path lists the working directory);
  // an errno on failure.
  static std::expected<DirectoryListing, int> open(std::string path);

  // The path entries are joined to: the opened path, "." for the empty one.
  const std::string& path() const { return path_; }

  // The next entry; none at the end; an errno when reading fails.
  std::expected<std::optional<Entry>, int> next();

 private:
  struct Closer {
    void operator()(DIR* dir) const { closedir(dir); }
  };
  DirectoryListing(std::string path, DIR* dir) : path_(std::move(path)), dir_(dir) {}

  std::string path_;
  std::unique_ptr<DIR, Closer> dir_;
};

// Appends `directory` and then all its visible subdirectories at any depth,
// depth first, each level in path order. Hidden directories and symbolic
// links to directories are not entered. Never fails.
void collect_directories(const std::string& directory, std::vector<std::string>& directories);

// The path of the listing's next subdirectory that is a directory by its own
// type (links not followed) and whose name does not begin with "."; none
// when the listing is exhausted or fails.
std::optional<std::string> next_visible_subdirectory(DirectoryListing& listing);

// Whether a name matches a wildcard component: "*" is any run of characters,
// "?" exactly one; compared by Unicode scalar values, case included.
bool wildcard_match(std::string_view name, std::string_view pattern);

// Path order: component by component (root, then ".", then "..", then names
// byte by byte); a path whose components are a prefix of another's first.
int compare_paths(std::string_view a, std::string_view b);
inline bool path_less(std::string_view a, std::string_view b) {
  return compare_paths(a, b) < 0;
}

}  // namespace korvex
