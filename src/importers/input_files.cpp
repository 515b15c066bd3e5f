/*
 * Turns the command line's arguments (files, directories, wildcard patterns) into a sorted list of
 * regular files, then loads each file into trials. collect_input_files runs collect_argument on
 * each argument in order: a directory gives its own matching files, a pattern is expanded one path
 * component at a time (with "**" through collect_directories), and a plain path stands for itself.
 * without_repeated_files then drops files already reached by device and inode. load_eval_files
 * passes each file to load_one_file, which maps or reads it, tries the streamed import before the
 * whole-text one, and reports a file changed during reading. Failures carry a LoadError stage that
 * decides whether the path is added to the message.
 */
#include "importers/input_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <map>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "importers/format_detection.h"
#include "importers/import_dispatch.h"
#include "importers/streamed_import.h"
#include "importers/unreadable_text.h"
#include "records/json_stream.h"
#include "records/text_width.h"
#include "records/visible_text.h"
#include "system/cancellation.h"
#include "system/file_io.h"
#include "system/mapped_file.h"
#include "system/os_error.h"

namespace korvex {

namespace {

// ---- Paths and their components ----

enum class ComponentKind { Root, CurrentDir, ParentDir, Name };

struct Component {
  ComponentKind kind;
  std::string_view text;
};

// Splits a path into components: a leading "/" is the root, empty components
// and "." components other than a leading one are dropped.
std::vector<Component> path_components(std::string_view path) {
  // Example: "./a//b/./c" gives CurrentDir ".", then Name a, b, c; "/./x" gives Root and x,
  // because the root already clears `first`. An empty path gives no components.
  std::vector<Component> components;
  bool first = true;
  if (!path.empty() && path.front() == '/') {
    components.push_back({ComponentKind::Root, path.substr(0, 1)});
    first = false;
  }
  std::size_t pos = 0;
  // The bound is `<=` so that the last part, after the final "/" or with no "/" at all, is still
  // taken; pos then passes the end and stops the loop.
  while (pos <= path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty()) continue;
    if (part == ".") {
      if (first) components.push_back({ComponentKind::CurrentDir, part});
    } else if (part == "..") {
      components.push_back({ComponentKind::ParentDir, part});
    } else {
      components.push_back({ComponentKind::Name, part});
    }
    first = false;
  }
  return components;
}

std::string join_path(std::string_view base, std::string_view name) {
  // An empty base stands for the current directory, so the name alone is the path; a base ending
  // in "/" (such as the root) gets no second "/".
  if (base.empty()) return std::string(name);
  std::string joined;
  joined.reserve(base.size() + 1 + name.size());
  joined.append(base);
  if (joined.back() != '/') joined.push_back('/');
  joined.append(name);
  return joined;
}

bool is_directory(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool has_wildcard(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

void sort_paths(std::vector<std::string>& paths) {
  std::stable_sort(paths.begin(), paths.end(),
                   [](const std::string& a, const std::string& b) { return path_less(a, b); });
}

// ---- UTF-8 ----

// The text's Unicode scalar values, invalid sequences read as U+FFFD.
std::u32string code_points(std::string_view text) {
  const std::string valid = decode_utf8_lossy(text);
  std::u32string out;
  out.reserve(valid.size());
  // The lossy decoding leaves only well-formed sequences, so the lead byte alone gives the length
  // and the continuation bytes are always there. Example: "é" is C3 A9; 0xC3 is below 0xE0, so the
  // length is 2; 0xC3 & (0x7F >> 2) = 0x03, and (0x03 << 6) | (0xA9 & 0x3F) = 0xE9.
  for (std::size_t i = 0; i < valid.size();) {
    const auto lead = static_cast<unsigned char>(valid[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      value = (value << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
    }
    out.push_back(value);
    i += length;
  }
  return out;
}

// ---- Directory arguments ----

// Whether a file name's extension (after its last ".", none when that "." is
// the first character) lower-cases to json, jsonl or csv. No character
// outside ASCII lower-cases to the ASCII letters of these names, so an
// extension that holds any other byte matches nothing.
bool has_input_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // A leading "." marks a hidden name, not an extension: ".json" is skipped while "data.JSON"
  // lower-cases to "json" and is taken.
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string extension(name.substr(dot + 1));
  for (char& c : extension) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension == "json" || extension == "jsonl" || extension == "csv";
}

std::expected<std::vector<std::string>, std::string> collect_directory_argument(
    const std::string& argument) {
  auto listing = DirectoryListing::open(argument);
  if (!listing) {
    return std::unexpected(fmt::format("Could not read directory \"{}\": {}",
                                       visible_text(argument), os_error_text(listing.error())));
  }
  std::vector<std::string> files;
  // Only the directory's own entries are taken, without descending. An error while listing ends
  // the whole argument with the system's message instead of giving a partial list.
  while (true) {
    auto entry = listing->next();
    if (!entry) return std::unexpected(os_error_text(entry.error()));
    if (!*entry) break;
    std::string path = join_path(argument, (*entry)->name);
    if (is_regular_file(path) && has_input_extension((*entry)->name))
      files.push_back(std::move(path));
  }
  if (files.empty()) {
    return std::unexpected(
        fmt::format("Directory \"{}\" contains no .json, .jsonl, or .csv evaluation files.",
                    visible_text(argument)));
  }
  sort_paths(files);
  return files;
}

// ---- Wildcard patterns ----

// The entries of every candidate whose names match `component`, joined to it.
std::vector<std::string> expand_wildcard(const std::vector<std::string>& candidates,
                                         const std::string& component) {
  std::vector<std::string> matches;
  // A name starting with "." is matched only by a component that starts with "." as well, so "*"
  // skips hidden entries and ".*" finds them.
  const bool component_hidden = !component.empty() && component.front() == '.';
  for (const std::string& candidate : candidates) {
    auto listing = DirectoryListing::open(candidate);
    // A candidate that cannot be listed, or that is not a directory, adds nothing, and an error
    // partway through a listing keeps the matches found so far.
    if (!listing) continue;
    while (true) {
      auto entry = listing->next();
      if (!entry || !*entry) break;
      const std::string name = decode_utf8_lossy((*entry)->name);
      if (name.front() == '.' && !component_hidden) continue;
      if (wildcard_match(name, component)) matches.push_back(join_path(candidate, name));
    }
  }
  return matches;
}

std::expected<std::vector<std::string>, std::string> collect_pattern_argument(
    const std::string& argument) {
  // One empty candidate stands for the current directory: DirectoryListing::open reads "" as "."
  // and join_path leaves names relative.
  std::vector<std::string> candidates{std::string()};
  bool previous_was_globstar = false;
  for (const Component& component : path_components(argument)) {
    if (candidates.empty()) break;
    const std::string text = decode_utf8_lossy(component.text);
    const bool globstar = component.kind == ComponentKind::Name && text == "**";
    // A second "**" right after one finds nothing new.
    if (globstar && previous_was_globstar) continue;
    previous_was_globstar = globstar;
    switch (component.kind) {
      case ComponentKind::Root:
        // The root can only be the first component, so every candidate is still the empty start
        // here.
        for (std::string& candidate : candidates) candidate = "/";
        break;
      case ComponentKind::CurrentDir:
      case ComponentKind::ParentDir:
        for (std::string& candidate : candidates) candidate = join_path(candidate, text);
        break;
      case ComponentKind::Name:
        if (globstar) {
          std::vector<std::string> directories;
          for (const std::string& candidate : candidates)
            collect_directories(candidate, directories);
          candidates = std::move(directories);
        } else if (has_wildcard(text)) {
          candidates = expand_wildcard(candidates, text);
        } else {
          // A literal component is joined without checking that it exists; paths that lead nowhere
          // are removed by the regular-file filter at the end.
          for (std::string& candidate : candidates) candidate = join_path(candidate, text);
        }
        break;
    }
  }
  // Only regular files are kept here: a pattern that names directories matches no input.
  std::erase_if(candidates, [](const std::string& path) { return !is_regular_file(path); });
  sort_paths(candidates);
  // compare_paths ignores how a path was spelled ("a//b" equals "a/./b"), so a file reached by two
  // routes of the pattern is listed once when the two spellings end up next to each other.
  candidates.erase(std::unique(candidates.begin(), candidates.end(),
                               [](const std::string& a, const std::string& b) {
                                 return compare_paths(a, b) == 0;
                               }),
                   candidates.end());
  if (candidates.empty()) {
    return std::unexpected(fmt::format("No files matched pattern \"{}\".", visible_text(argument)));
  }
  return candidates;
}

std::expected<std::vector<std::string>, std::string> collect_argument(const std::string& argument) {
  // A directory is tested first, so a directory whose name holds "*" or "?" is listed as a
  // directory rather than treated as a pattern.
  if (is_directory(argument)) return collect_directory_argument(argument);
  if (has_wildcard(argument)) return collect_pattern_argument(argument);
  if (auto refusal = device_input_refusal(argument)) return std::unexpected(std::move(*refusal));
  if (path_exists(argument)) return std::vector<std::string>{argument};
  return std::unexpected(fmt::format("File not found: {}", visible_text(argument)));
}

// Drops every file that an earlier one already reached (the same device and inode: the same
// path twice, a directory and a pattern that both find it, a link to it), so that no trial is
// counted twice, with a notice for each. A path whose status cannot be had stays.
std::vector<std::string> without_repeated_files(std::vector<std::string> files,
                                                std::vector<std::string>* notices) {
  // Each identity, with the position where it was first listed.
  std::map<std::pair<dev_t, ino_t>, std::size_t> seen;
  std::vector<std::string> kept;
  kept.reserve(files.size());
  for (std::string& path : files) {
    struct stat status{};
    // A path whose status cannot be read gets no identity and is always kept; the error for it
    // comes later, when the file is loaded.
    if (::stat(path.c_str(), &status) == 0) {
      // The value stored is the index this path will have in `kept`, so a later repeat can name
      // the first path through kept[earlier->second].
      const auto [earlier, first] = seen.try_emplace({status.st_dev, status.st_ino}, kept.size());
      if (!first) {
        if (notices != nullptr) {
          notices->push_back(repeated_file_notice(path, kept[earlier->second]));
        }
        continue;
      }
    }
    kept.push_back(std::move(path));
  }
  return kept;
}

// ---- Loading ----

// Collects streamed trials, with room reserved for as many as expected.
class LoadSink final : public TrialSink {
 public:
  // `sources` decides, through wants_sources, whether the streamed reader keeps each trial's
  // source JSON.
  explicit LoadSink(TrialSources sources) : sources_(sources) {}
  // The streamed reader announces the count, so the vector grows only once.
  void expect(std::size_t count) override { trials.reserve(count); }
  void add(EvalTrial&& trial) override { trials.push_back(std::move(trial)); }
  bool wants_sources() const override { return sources_ == TrialSources::Keep; }

  std::vector<EvalTrial> trials;

 private:
  TrialSources sources_;
};

LoadError import_failure(std::string message) {
  return LoadError{LoadError::Stage::Import, std::move(message)};
}

LoadError refusal(std::string message) {
  return LoadError{LoadError::Stage::Refused, std::move(message)};
}

}  // namespace

std::optional<std::string> other_shape_note(std::string_view text, InputFormat format) {
  // Only a format given by name can disagree with what the text looks like; auto has nothing to
  // compare.
  if (format == InputFormat::Auto) return std::nullopt;
  const InputFormat detected = detect_input_format(text);
  if (detected == format) return std::nullopt;
  // The text is imported in full as auto, with no warnings collected, only to count the trials
  // another reader would find: for instance, "Korvex sees a LangSmith export of 3 trials in it".
  const auto trials = import_eval_bytes(text, InputFormat::Auto);
  if (!trials || trials->empty()) {
    return fmt::format(
        "read as {}, the format given; Korvex sees no export of another format in it",
        input_format_name(format));
  }
  return fmt::format(
      "read as {}, the format given; Korvex sees a {} export of {} trial{} in it: give the "
      "format {} or auto",
      input_format_name(format), input_format_name(detected), trials->size(),
      trials->size() == 1 ? "" : "s", input_format_name(detected));
}

std::string file_import_failure(std::string_view path, std::string_view text, InputFormat format,
                                std::string message) {
  // The note is added before the check on the prefix, so a detected format is explained in the
  // same message that names the file.
  if (auto note = other_shape_note(text, format)) message = fmt::format("{} ({})", message, *note);
  if (message.starts_with("Unrecognized evaluation trial format")) {
    message = fmt::format("{}: {}", visible_text(path), message);
  }
  return message;
}

namespace {

std::expected<std::vector<EvalTrial>, LoadError> load_one_file(const std::string& path,
                                                               InputFormat format,
                                                               TrialSources sources,
                                                               std::vector<std::string>& warnings,
                                                               RatesInForce* rates) {
  // A change is its own stage: whatever was read from a changing file is not judged as a format
  // error.
  const auto changed = [&] {
    return std::unexpected(LoadError{LoadError::Stage::Changed, changed_while_read_message(path)});
  };
  // Decoding never makes or removes a byte-order mark, so it can be dropped
  // from the bytes before they are decoded.
  // A regular file is mapped rather than read, and a results export in it
  // read result by result, its passed pages handed back as it goes (they
  // are read from the file again should the whole-text import need them).
  std::expected<MappedFile, int> mapped = MappedFile::open(path, json_stream_padding);
  // Used only when the file cannot be mapped; the read reports a change itself through
  // read_changed.
  std::expected<std::string, int> bytes;
  if (!mapped) {
    bool read_changed = false;
    bytes = read_file_bytes(path, json_stream_padding, &read_changed);
    if (!bytes) return std::unexpected(import_failure(os_error_text(bytes.error())));
    if (read_changed) return changed();
  }
  const std::string_view raw = mapped ? mapped->text() : std::string_view(*bytes);
  // A file that changed while it was read is reported as changed before any
  // verdict on what was read of it.
  if (auto message = unreadable_file_message(path, raw)) {
    if (mapped && mapped->changed()) return changed();
    return std::unexpected(refusal(std::move(*message)));
  }
  const std::string_view text = strip_utf8_bom(raw);
  LoadSink sink(sources);
  // A file cut short or rewritten under the reader gives whatever the reader
  // made of it: its outcome counts only if the file stayed as it was.
  if (import_streamed_into(text, format, mapped.has_value(), sink, &warnings)) {
    if (mapped && mapped->changed()) return changed();
    return std::move(sink.trials);
  }
  auto imported = import_eval_bytes(text, format, &warnings, rates);
  // Checked before the blank test so that a file emptied while it was read is reported as changed,
  // not as empty.
  if (mapped && mapped->changed()) return changed();
  // An empty file (or one holding only white space) gets its own refusal instead of the parser's
  // message.
  if (!imported && is_blank_text(text)) return std::unexpected(refusal(empty_file_message(path)));
  if (!imported) {
    std::string message = file_import_failure(path, text, format, std::move(imported.error()));
    // A message that names the file is a refusal: the caller adds no path.
    if (message.starts_with(visible_text(path) + ": ")) return std::unexpected(refusal(message));
    return std::unexpected(import_failure(std::move(message)));
  }
  return std::move(*imported);
}

// The warning for trials that name no configuration, appended to the file's warnings.
void warn_about_nameless_configurations(const std::vector<EvalTrial>& trials,
                                        std::vector<std::string>& warnings) {
  const auto nameless = static_cast<std::size_t>(
      std::count_if(trials.begin(), trials.end(),
                    [](const EvalTrial& trial) { return trial.config_id.empty(); }));
  if (auto warning = nameless_configuration_warning(nameless, trials.size())) {
    warnings.push_back(std::move(*warning));
  }
}

// Appends the warnings of one file, each after the file's path.
void add_file_warnings(const std::string& path, const std::vector<std::string>& file_warnings,
                       std::vector<std::string>& warnings) {
  for (const std::string& warning : file_warnings) warnings.push_back(file_warning(path, warning));
}

}  // namespace

std::expected<DirectoryListing, int> DirectoryListing::open(std::string path) {
  // An empty path is the current directory, as collect_pattern_argument's first candidate expects.
  if (path.empty()) path = ".";
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return std::unexpected(errno);
  return DirectoryListing(std::move(path), dir);
}

std::expected<std::optional<DirectoryListing::Entry>, int> DirectoryListing::next() {
  while (true) {
    // readdir gives null both at the end and on error; clearing errno first is the only way to
    // tell the two apart.
    errno = 0;
    const dirent* entry = ::readdir(dir_.get());
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected(errno);
      return std::optional<Entry>();
    }
    const std::string_view name(entry->d_name);
    // "." and ".." would otherwise lead "**" into loops and the parent directory.
    if (name == "." || name == "..") continue;
    return std::optional<Entry>(Entry{std::string(name), entry->d_type});
  }
}

std::optional<std::string> next_visible_subdirectory(DirectoryListing& listing) {
  while (true) {
    auto entry = listing.next();
    if (!entry || !*entry) return std::nullopt;
    const DirectoryListing::Entry& found = **entry;
    std::string path = join_path(listing.path(), found.name);
    // A symbolic link is never taken for a directory: its d_type is DT_LNK, and the fallback uses
    // lstat, which does not follow links. A "**" walk therefore cannot loop through links.
    bool directory = found.type == DT_DIR;
    if (found.type == DT_UNKNOWN) {
      struct stat status;
      directory = ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    }
    // Hidden subdirectories are skipped, matching how a wildcard skips hidden names. A listing
    // error ends the search as if the listing were done.
    if (directory && decode_utf8_lossy(found.name).front() != '.') return path;
  }
}

void collect_directories(const std::string& directory, std::vector<std::string>& directories) {
  // The directory comes before its subdirectories, and the subdirectories are sorted before each
  // is walked, so the order depends only on the names, not on the order readdir returns them.
  directories.push_back(directory);
  auto listing = DirectoryListing::open(directory);
  if (!listing) return;
  std::vector<std::string> subdirectories;
  while (auto subdirectory = next_visible_subdirectory(*listing)) {
    subdirectories.push_back(std::move(*subdirectory));
  }
  sort_paths(subdirectories);
  for (const std::string& subdirectory : subdirectories) {
    collect_directories(subdirectory, directories);
  }
}

bool wildcard_match(std::string_view name_text, std::string_view pattern_text) {
  // Both sides are compared by code point, so "?" matches one character such as "é", not one byte.
  const std::u32string name = code_points(name_text);
  const std::u32string pattern = code_points(pattern_text);
  std::size_t i = 0;
  std::size_t j = 0;
  std::optional<std::pair<std::size_t, std::size_t>> star;
  while (j < name.size()) {
    // A "*" in the pattern is always a wildcard, also against a "*" in the name.
    if (i < pattern.size() && pattern[i] == U'*') {
      star = {i, j};
      ++i;
    } else if (i < pattern.size() && (pattern[i] == U'?' || pattern[i] == name[j])) {
      ++i;
      ++j;
    } else if (star) {
      star->second += 1;
      i = star->first + 1;
      j = star->second;
    } else {
      return false;
    }
  }
  while (i < pattern.size() && pattern[i] == U'*') ++i;
  return i == pattern.size();
}

int compare_paths(std::string_view a, std::string_view b) {
  const std::vector<Component> left = path_components(a);
  const std::vector<Component> right = path_components(b);
  const std::size_t common = std::min(left.size(), right.size());
  for (std::size_t k = 0; k < common; ++k) {
    // Kinds order as declared: Root, CurrentDir, ParentDir, Name. An absolute path therefore sorts
    // before a relative one, and a path sorts before the paths that extend it ("a" before "a/b").
    if (left[k].kind != right[k].kind) return left[k].kind < right[k].kind ? -1 : 1;
    const int order = left[k].text.compare(right[k].text);
    if (order != 0) return order < 0 ? -1 : 1;
  }
  if (left.size() == right.size()) return 0;
  return left.size() < right.size() ? -1 : 1;
}

std::optional<std::string> nameless_configuration_warning(std::size_t nameless,
                                                          std::size_t trials) {
  // Example: 3 nameless trials of 10 give "3 of 10 trials have no configuration id ..."; none
  // gives no warning.
  if (nameless == 0) return std::nullopt;
  return fmt::format(
      "{} of {} trials have no configuration id (configId) and count as one configuration "
      "without a name",
      nameless, trials);
}

std::string file_warning(std::string_view path, std::string_view warning) {
  return fmt::format("{}: {}", visible_text(path), warning);
}

std::string repeated_file_notice(std::string_view path, std::string_view first) {
  // The same spelling means that two arguments (or a directory and a pattern) listed it; a
  // different spelling means a link or another route to the same inode.
  if (path == first) {
    return fmt::format("{} is reached more than once; its trials are read once",
                       visible_text(path));
  }
  return fmt::format("{} is the same file as {}; its trials are read once", visible_text(path),
                     visible_text(first));
}

std::expected<std::vector<std::string>, std::string> collect_input_files(
    const std::vector<std::string>& arguments, std::vector<std::string>* notices) {
  std::vector<std::string> files;
  for (const std::string& argument : arguments) {
    auto found = collect_argument(argument);
    // The first argument that fails stops everything; files keep their argument's order, and are
    // sorted only within each argument.
    if (!found) return std::unexpected(std::move(found.error()));
    files.insert(files.end(), std::make_move_iterator(found->begin()),
                 std::make_move_iterator(found->end()));
  }
  if (files.empty()) return std::unexpected(std::string("No evaluation input files provided."));
  return without_repeated_files(std::move(files), notices);
}

std::string zero_trials_message(const std::vector<std::string>& arguments, InputFormat format) {
  std::vector<std::string> read_as;
  // The files are collected again without notices; one that cannot be read now is left out of the
  // list instead of failing the message.
  const auto files = collect_input_files(arguments);
  for (const std::string& path : files ? *files : std::vector<std::string>()) {
    auto bytes = read_file_bytes(path);
    if (!bytes) continue;
    const std::string_view text = strip_utf8_bom(std::string_view(*bytes));
    InputFormat tried = format;
    if (tried == InputFormat::Auto) tried = detect_input_format(text);
    std::string entry = fmt::format("{} read as {}", visible_text(path), input_format_name(tried));
    // With a format given and another shape detected, the note replaces the plain "read as" entry.
    if (auto note = other_shape_note(text, format)) {
      entry = fmt::format("{} ({})", visible_text(path), *note);
    }
    read_as.push_back(std::move(entry));
  }
  if (read_as.empty()) {
    return "Input file yielded 0 evaluation trials. Check file format or contents.";
  }
  return fmt::format("Input file yielded 0 evaluation trials: {}. Check file format or contents.",
                     fmt::join(read_as, "; "));
}

EvalLoadResult load_eval_files(const std::vector<std::string>& arguments, InputFormat format,
                               std::vector<std::string>& warnings, TrialSources sources,
                               RatesInForce* rates) {
  auto files = collect_input_files(arguments, &warnings);
  if (!files) return std::unexpected(LoadError{LoadError::Stage::Discovery, files.error()});
  std::vector<EvalTrial> trials;
  for (const std::string& path : *files) {
    std::vector<std::string> file_warnings;
    auto loaded = load_one_file(path, format, sources, file_warnings, rates);
    if (!loaded) {
      LoadError error = std::move(loaded.error());
      // A refusal and a change name their file already.
      if (error.stage == LoadError::Stage::Import && files->size() > 1) {
        error.message = fmt::format("{}: {}", visible_text(path), error.message);
      }
      return std::unexpected(std::move(error));
    }
    throw_if_cancelled();
    // A cost or token count with no sound meaning would flow into every figure of the analysis.
    if (auto refused = non_finite_trial_refusal(*loaded)) {
      add_file_warnings(path, file_warnings, warnings);
      return std::unexpected(refusal(file_warning(path, *refused)));
    }
    warn_about_nameless_configurations(*loaded, file_warnings);
    add_file_warnings(path, file_warnings, warnings);
    // The first file's trials are moved in whole instead of being appended element by element.
    if (trials.empty()) {
      trials = std::move(*loaded);
    } else {
      trials.insert(trials.end(), std::make_move_iterator(loaded->begin()),
                    std::make_move_iterator(loaded->end()));
    }
  }
  return trials;
}

}  // namespace korvex
