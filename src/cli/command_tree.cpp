#include "cli/command_tree.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "records/text_width.h"
#include "records/visible_text.h"

namespace korvex {
namespace {

using Values = decltype(ArgMatches::values);

// One command on the chosen path with the values given to its arguments.
struct Level {
  const CommandDefinition* command = nullptr;
  Values values{};
};

ParseOutcome usage_error(std::string_view message) {
  ParseOutcome outcome;
  outcome.kind = ParseOutcome::Kind::UsageError;
  outcome.message = usage_error_text(message);
  return outcome;
}

ParseOutcome help_outcome(ParseOutcome::Kind kind, const CommandDefinition& command,
                          std::vector<std::string> path) {
  ParseOutcome outcome;
  outcome.kind = kind;
  outcome.command = &command;
  outcome.command_path = std::move(path);
  return outcome;
}

// A word written as an option: a hyphen and at least one more character,
// not a negative number ("-5"), which is a positional word like "-".
bool is_option_word(std::string_view word) {
  if (word.size() < 2 || word[0] != '-') return false;
  return !(word[1] >= '0' && word[1] <= '9');
}

// A word that begins with "-" is not taken as the value of the option
// before it, so that a forgotten value ("--as-of --json") is not filled with
// the next option; "-" alone is a value.
bool may_be_separate_value(std::string_view word, const ArgumentDefinition& option) {
  return option.hyphen_values || word.size() < 2 || word[0] != '-';
}

// The subcommand of the command that the word names: every command with
// subcommands also has `help`.
const CommandDefinition* named_subcommand(const CommandDefinition& command, std::string_view word) {
  if (command.subcommands.empty()) return nullptr;
  if (const CommandDefinition* found = command.find_subcommand(word)) return found;
  return help_command_definition().has_name(word) ? &help_command_definition() : nullptr;
}

std::string unexpected_words_message(const std::vector<std::string>& words) {
  std::vector<std::string> shown;
  shown.reserve(words.size());
  for (const std::string& word : words) shown.push_back(visible_text(word));
  const std::string list = fmt::format("{}", fmt::join(shown, " "));
  return words.size() == 1 ? fmt::format("The following argument was not expected: {}", list)
                           : fmt::format("The following arguments were not expected: {}", list);
}

// The edit distance between two words: insertions, deletions, substitutions and swaps of two
// neighbouring characters each count one (so "analyse" is one from "analyze", "gaet" one from
// "gate"). Bytes are compared, which is enough for command names.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  const std::size_t width = b.size() + 1;
  std::vector<std::size_t> rows(3 * width);
  std::size_t* before = rows.data();
  std::size_t* previous = before + width;
  std::size_t* current = previous + width;
  for (std::size_t j = 0; j < width; ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j < width; ++j) {
      const std::size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        current[j] = std::min(current[j], before[j - 2] + 1);
      }
    }
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return previous[b.size()];
}

// The subcommand name (shown names only, never a hidden alias) nearest to a word that names no
// subcommand, when it is near enough to be a typing slip: at most a third of the name's length
// away, and at least one. The first of equally near names wins.
std::optional<std::string_view> nearest_subcommand(const CommandDefinition& command,
                                                   std::string_view word) {
  std::optional<std::string_view> nearest;
  std::size_t best = 0;
  for (const CommandDefinition& subcommand : command.subcommands) {
    const std::size_t distance = edit_distance(word, subcommand.name);
    const std::size_t allowed = std::max<std::size_t>(1, subcommand.name.size() / 3);
    if (distance > allowed || (nearest && distance >= best)) continue;
    nearest = subcommand.name;
    best = distance;
  }
  return nearest;
}

class CommandLineParser {
 public:
  explicit CommandLineParser(const std::vector<std::string>& args)
      : args_(args), program_name_(program_name_of(args)) {
    path_.push_back({.command = &korvex_command_definition()});
  }

  ParseOutcome parse() {
    for (index_ = 1; index_ < args_.size() && !error_; ++index_) read_word(args_[index_]);
    if (!unexpected_.empty()) {
      std::string message = unexpected_words_message(unexpected_);
      if (suggestion_) message += fmt::format("\nDid you mean {}?", *suggestion_);
      return usage_error(message);
    }
    if (error_) return usage_error(*error_);
    if (auto repeated = repeated_option_message()) return usage_error(*repeated);
    const CommandDefinition& chosen = *path_.back().command;
    // The words after `help` must name commands, whatever else was asked for;
    // with words, the help they name is what --help shows too.
    std::optional<ParseOutcome> help_request;
    if (&chosen == &help_command_definition()) {
      help_request = resolve_help_request();
      if (help_request->kind == ParseOutcome::Kind::UsageError) return std::move(*help_request);
    }
    if (shown_ == ParseOutcome::Kind::Version) {
      ParseOutcome outcome;
      outcome.kind = ParseOutcome::Kind::Version;
      return outcome;
    }
    if (help_request && (!shown_ || level().values.contains("command"))) {
      return std::move(*help_request);
    }
    if (shown_ == ParseOutcome::Kind::Help) {
      return help_outcome(ParseOutcome::Kind::Help, chosen, names_of(path_.size()));
    }
    if (!chosen.subcommands.empty()) {
      return help_outcome(ParseOutcome::Kind::MissingSubcommand, chosen, names_of(path_.size()));
    }
    if (auto missing = missing_required_argument()) return usage_error(*missing);
    ParseOutcome outcome;
    outcome.kind = ParseOutcome::Kind::Matches;
    outcome.matches = matches_from(0);
    return outcome;
  }

 private:
  Level& level() { return path_.back(); }
  const CommandDefinition& command() { return *path_.back().command; }

  void read_word(const std::string& word) {
    if (!options_ended_ && word == "--") {
      options_ended_ = true;
      return;
    }
    if (!options_ended_ && is_option_word(word)) {
      read_option(word);
      return;
    }
    if (!command().subcommands.empty()) {
      choose_subcommand(word);
      return;
    }
    take_positional(word);
  }

  // At a command with subcommands the word names the subcommand; when it
  // names none, it and every word after it are unexpected.
  void choose_subcommand(const std::string& word) {
    const CommandDefinition* next = options_ended_ ? nullptr : named_subcommand(command(), word);
    if (next == nullptr) {
      if (!options_ended_) suggestion_ = nearest_subcommand(command(), word);
      unexpected_.insert(unexpected_.end(), args_.begin() + static_cast<std::ptrdiff_t>(index_),
                         args_.end());
      index_ = args_.size();
      return;
    }
    path_.push_back({.command = next});
  }

  // The word fills the first positional argument that still takes words.
  void take_positional(const std::string& word) {
    const auto& args = command().args;
    const auto takes_word = [&](const ArgumentDefinition& arg) {
      return arg.positional() && (arg.multiple || !level().values.contains(arg.id));
    };
    while (positional_index_ < args.size() && !takes_word(args[positional_index_])) {
      ++positional_index_;
    }
    if (positional_index_ >= args.size()) {
      unexpected_.push_back(word);
      return;
    }
    const ArgumentDefinition& arg = args[positional_index_];
    level().values[std::string(arg.id)].push_back(word);
    // A trailing list takes every word after its first one as it is.
    if (arg.trailing) options_ended_ = true;
  }

  void read_option(const std::string& word) {
    const std::size_t equals = word.find('=');
    const std::string_view name = std::string_view(word).substr(0, equals);
    std::optional<std::string> attached;
    if (equals != std::string::npos) attached = word.substr(equals + 1);

    const bool top_level = path_.size() == 1;
    if (name == "-h" || name == "--help") {
      request_shown(ParseOutcome::Kind::Help, name, attached);
      return;
    }
    if (top_level && (name == "-V" || name == "--version")) {
      request_shown(ParseOutcome::Kind::Version, name, attached);
      return;
    }
    const ArgumentDefinition* option = command().find_option(name);
    if (option == nullptr) {
      unexpected_.push_back(word);
      return;
    }
    if (!option->takes_value()) {
      if (attached) {
        error_ = flag_override_message(option->long_name);
        return;
      }
      level().values[std::string(option->id)];
      return;
    }
    std::string value;
    if (attached) {
      value = std::move(*attached);
    } else if (auto separate = separate_value(*option)) {
      value = std::move(*separate);
    } else {
      return;
    }
    if (auto rejection = value_rejection(*option, value)) {
      error_ = fmt::format("{}: {}", option->long_name, *rejection);
      return;
    }
    std::vector<std::string>& values = level().values[std::string(option->id)];
    values.push_back(std::move(value));
    // Counted to the end of the line, so that the message says how often.
    if (values.size() == 2 && !repeated_) repeated_ = Repeated{path_.size() - 1, option};
  }

  std::optional<std::string> repeated_option_message() const {
    if (!repeated_) return std::nullopt;
    const std::size_t count =
        path_[repeated_->depth].values.find(repeated_->option->id)->second.size();
    return fmt::format("{}: At Most 1 required but received {}", repeated_->option->long_name,
                       count);
  }

  // The word after the option as its value, or nullopt with the error set.
  std::optional<std::string> separate_value(const ArgumentDefinition& option) {
    const auto missing = [&] {
      return fmt::format("{}: 1 required {} missing", option.long_name, option.value_name);
    };
    if (index_ + 1 >= args_.size()) {
      error_ = missing();
      return std::nullopt;
    }
    const std::string& next = args_[index_ + 1];
    if (!may_be_separate_value(next, option)) {
      error_ = fmt::format("{}; a value beginning with \"-\" is written {}={}", missing(),
                           option.long_name, visible_text(next));
      return std::nullopt;
    }
    ++index_;
    return next;
  }

  void request_shown(ParseOutcome::Kind kind, std::string_view flag,
                     const std::optional<std::string>& attached) {
    if (attached) {
      error_ = flag_override_message(flag);
      return;
    }
    if (!shown_) shown_ = kind;
  }

  static std::string flag_override_message(std::string_view flag) {
    return fmt::format("{} was given a disallowed flag override", flag);
  }

  // The first required argument of the chosen command that was not given,
  // in the order of the definitions.
  std::optional<std::string> missing_required_argument() {
    for (const ArgumentDefinition& arg : command().args) {
      if (!arg.required || level().values.contains(arg.id)) continue;
      if (arg.positional()) return fmt::format("<{}> is required", arg.value_name);
      return fmt::format("{} is required", arg.long_name);
    }
    return std::nullopt;
  }

  std::vector<std::string> names_of(std::size_t depth) const {
    std::vector<std::string> names{program_name_};
    for (std::size_t index = 1; index < depth; ++index) {
      names.emplace_back(path_[index].command->name);
    }
    return names;
  }

  ArgMatches matches_from(std::size_t depth) {
    ArgMatches matches;
    matches.values = std::move(path_[depth].values);
    if (depth + 1 < path_.size()) {
      matches.subcommand_name = std::string(path_[depth + 1].command->name);
      matches.subcommand = std::make_unique<ArgMatches>(matches_from(depth + 1));
    }
    return matches;
  }

  // `help` followed by subcommand names: the help of the command they name,
  // below the command that `help` belongs to.
  ParseOutcome resolve_help_request() {
    std::vector<std::string> names = names_of(path_.size() - 1);
    const CommandDefinition* command = path_[path_.size() - 2].command;
    const auto words = level().values.find("command");
    if (words == level().values.end()) {
      return help_outcome(ParseOutcome::Kind::Help, *command, std::move(names));
    }
    for (const std::string& word : words->second) {
      const CommandDefinition* subcommand = named_subcommand(*command, word);
      if (subcommand == nullptr) {
        return usage_error(
            fmt::format("the subcommand '{}' wasn't recognized", visible_text(word)));
      }
      command = subcommand;
      names.emplace_back(command->name);
    }
    return help_outcome(ParseOutcome::Kind::Help, *command, std::move(names));
  }

  const std::vector<std::string>& args_;
  const std::string program_name_;
  std::vector<Level> path_;
  std::size_t index_ = 1;
  // After the first "--" of a command, or once a trailing list has started.
  bool options_ended_ = false;
  // The first argument of the chosen command that may still take a
  // positional word.
  std::size_t positional_index_ = 0;
  std::vector<std::string> unexpected_;
  // The command name nearest to a word that names no subcommand.
  std::optional<std::string_view> suggestion_;
  std::optional<std::string> error_;
  // The first option given more than once: the depth of its command on the
  // path and its definition.
  struct Repeated {
    std::size_t depth;
    const ArgumentDefinition* option;
  };
  std::optional<Repeated> repeated_;
  // Help or version, whichever was asked for first.
  std::optional<ParseOutcome::Kind> shown_;
};

}  // namespace

std::string program_name_of(const std::vector<std::string>& args) {
  if (args.empty()) return "korvex";
  const std::string& path = args.front();
  std::string name = path.substr(path.find_last_of('/') + 1);
  return name.empty() ? "korvex" : name;
}

std::string usage_error_text(std::string_view message) {
  return fmt::format("{}\nRun with --help for more information.", message);
}

ParseOutcome parse_command_line(const std::vector<std::string>& args) {
  for (std::size_t index = 1; index < args.size(); ++index) {
    if (!is_valid_utf8(args[index])) {
      return usage_error("Invalid UTF-8 was detected in one or more arguments");
    }
  }
  return CommandLineParser(args).parse();
}

}  // namespace korvex
