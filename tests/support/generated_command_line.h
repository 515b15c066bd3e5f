#pragma once

// Generated command lines for the property that every word reaches its
// command unchanged: a random command of the tree with random options (in
// random order, "--opt=value" or "--opt value") and positional and child
// words drawn from the words a parser library might give a meaning of its
// own (brackets, commas, "++", "--", hyphen-leading words, empty words).
// Shared by the GoogleTest property test and the command-line fuzz target,
// which draws the choices from its input.

#include <algorithm>
#include <any>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "cli/command_conversion.h"
#include "cli/command_definitions.h"
#include "cli/command_tree.h"
#include "commands/analyze/analyze.h"
#include "commands/baseline/baseline.h"
#include "commands/ci/ci.h"
#include "commands/gate/gate.h"
#include "commands/prune_suite/prune_suite.h"
#include "commands/watch/watch.h"

namespace korvex::testing {

struct GeneratedCommandLine {
  std::vector<std::string> args;
  // The values every argument of the chosen command must receive, by
  // identifier; a flag maps to an empty list.
  std::map<std::string, std::vector<std::string>, std::less<>> expected;
  // The identifiers of the chosen command's positional arguments.
  std::vector<std::string> positional_ids;
};

// Words that mean something to some parser library, and pieces to build more from.
inline const std::vector<std::string>& tricky_words() {
  static const std::vector<std::string> words{"",         "[",         "]",      ",",
                                              "[]",       "[a,b]",     "a,b",    "++",
                                              "-",        "--",        "--x",    "-x",
                                              "-5",       "-h",        "--help", "--json",
                                              "--as-of=", "-V",        "x=y",    "[\"a\", \"b\"]",
                                              "{}",       "a b",       "é",      "help",
                                              "analyze",  "--min-acc", "=",      "-0.5"};
  return words;
}

// `choose(n)` gives a number in [0, n); n is never 0.
template <class Choose>
std::string generated_word(Choose& choose) {
  const auto& words = tricky_words();
  std::string word = words[choose(words.size())];
  // Sometimes two pieces joined, so that brackets and commas also appear inside words.
  if (choose(3) == 0) word += words[choose(words.size())];
  return word;
}

// A word the parser reads as an option or as the "--" separator when it
// stands where an option may stand; such words go behind "--" or into a
// trailing list that has started.
inline bool looks_like_option(const std::string& word) {
  return word.size() >= 2 && word[0] == '-' && !(word[1] >= '0' && word[1] <= '9');
}

// Values of every value type the commands read (numbers, rates, amounts,
// counts, intervals, dates, integers, format names), some in unusual but
// valid spellings; an argument with a check takes one of those it accepts.
inline const std::vector<std::string>& typed_value_candidates() {
  static const std::vector<std::string> values{
      "0.5",        "-0.25",  "1e-3",   "7",       " 5. ",
      "1",          ".85",    "0",      "2.5",     "-0",
      "3",          "+7",     "10",     "3600000", "2026-01-31",
      "2024-02-29", "-5",     "128000", "auto",    "csv",
      "otel",       "korvex", "80",     "m",       "2026-03-01T09:30:00Z"};
  return values;
}

template <class Choose>
std::string generated_value(const ArgumentDefinition& arg, Choose& choose) {
  const auto values = possible_values(arg);
  if (!values.empty()) return std::string(values[choose(values.size())].name);
  // Text without a check takes any word.
  if (arg.check == nullptr) return generated_word(choose);
  std::vector<std::string> accepted;
  for (const std::string& candidate : typed_value_candidates()) {
    if (!arg.check(candidate)) accepted.push_back(candidate);
  }
  if (accepted.empty()) return generated_word(choose);
  return accepted[choose(accepted.size())];
}

template <class Choose>
const CommandDefinition& generated_leaf(Choose& choose, std::vector<std::string>& words) {
  const CommandDefinition* command = &korvex_command_definition();
  while (!command->subcommands.empty()) {
    command = &command->subcommands[choose(command->subcommands.size())];
    const auto& names = command->hidden_aliases;
    words.emplace_back(choose(names.size() + 1) == 0 || names.empty()
                           ? command->name
                           : names[choose(names.size())]);
  }
  return *command;
}

template <class Choose>
GeneratedCommandLine generate_command_line(Choose& choose) {
  GeneratedCommandLine line;
  line.args.emplace_back("korvex");
  const CommandDefinition& command = generated_leaf(choose, line.args);

  // Options, each given or not, in random order; a value that begins with a
  // hyphen is attached with "=" unless the option takes it as a separate word.
  std::vector<std::vector<std::string>> options;
  for (const ArgumentDefinition& arg : command.args) {
    if (arg.positional() || (!arg.required && choose(2) == 0)) continue;
    if (!arg.takes_value()) {
      options.push_back({std::string(arg.long_name)});
      line.expected[std::string(arg.id)];
      continue;
    }
    const std::string value = generated_value(arg, choose);
    const bool attached =
        choose(2) == 0 || (value.starts_with("-") && value.size() > 1 && !arg.hyphen_values);
    options.push_back(attached ? std::vector<std::string>{std::string(arg.long_name) + "=" + value}
                               : std::vector<std::string>{std::string(arg.long_name), value});
    line.expected[std::string(arg.id)] = {value};
  }
  for (std::size_t index = options.size(); index > 1; --index) {
    std::swap(options[index - 1], options[choose(index)]);
  }

  // Positional words, slot by slot; `trailing_start` is where the trailing
  // list's words begin.
  std::vector<std::string> positionals;
  std::optional<std::size_t> trailing_start;
  for (const ArgumentDefinition& arg : command.args) {
    if (!arg.positional()) continue;
    line.positional_ids.emplace_back(arg.id);
    const std::size_t count = arg.multiple ? choose(5) + (arg.required ? 1 : 0) : 1;
    if (arg.trailing) trailing_start = positionals.size();
    for (std::size_t index = 0; index < count; ++index) {
      positionals.push_back(generated_word(choose));
      line.expected[std::string(arg.id)].push_back(positionals.back());
    }
  }

  // The words before "--" stand where options may stand: only the leading
  // run of words that do not look like options can go there. Once the
  // trailing list has its first word, the rest follows as it is.
  std::size_t plain = 0;
  while (plain < positionals.size() && !looks_like_option(positionals[plain])) ++plain;
  std::size_t before_separator = choose(plain + 1);
  bool separator = true;
  if (trailing_start && *trailing_start < before_separator) {
    before_separator = positionals.size();
    separator = false;
  } else if (before_separator == positionals.size()) {
    separator = choose(2) == 0;
  }
  // The options go between the words before "--", and never after the first
  // word of a trailing list.
  const std::size_t option_slots =
      std::min(before_separator, trailing_start.value_or(positionals.size())) + 1;
  std::vector<std::vector<std::vector<std::string>>> options_at(option_slots);
  for (auto& option : options) options_at[choose(option_slots)].push_back(std::move(option));
  for (std::size_t index = 0; index <= positionals.size(); ++index) {
    if (index < option_slots) {
      for (const auto& option : options_at[index]) {
        line.args.insert(line.args.end(), option.begin(), option.end());
      }
    }
    if (separator && index == before_separator) line.args.emplace_back("--");
    if (index < positionals.size()) line.args.push_back(positionals[index]);
  }
  return line;
}

// The positional words of the record, by argument identifier, as the
// handler receives them.
inline std::map<std::string, std::vector<std::string>, std::less<>> positional_words_of(
    const Cli& cli) {
  std::map<std::string, std::vector<std::string>, std::less<>> words;
  // A list that is empty has no entry, as an argument that was not given.
  auto add = [&](const char* id, const std::vector<std::string>& values) {
    if (!values.empty()) words[id] = values;
  };
  if (const auto* args = std::any_cast<AnalyzeArgs>(&cli.args)) add("files", args->files);
  if (const auto* args = std::any_cast<GateArgs>(&cli.args)) add("files", args->files);
  if (const auto* args = std::any_cast<CiArgs>(&cli.args)) add("files", args->files);
  if (const auto* args = std::any_cast<PruneSuiteArgs>(&cli.args)) {
    add("eval_files", args->eval_files);
  }
  if (const auto* args = std::any_cast<WatchArgs>(&cli.args)) {
    add("results", {args->results});
    add("command", args->command);
  }
  if (const auto* args = std::any_cast<BaselineArgs>(&cli.args)) {
    std::visit(
        [&](const auto& sub) {
          using Sub = std::decay_t<decltype(sub)>;
          if constexpr (std::is_same_v<Sub, BaselineSaveArgs>) add("results", {sub.results});
          if constexpr (std::is_same_v<Sub, BaselinePromoteArgs>) add("from_sha", {sub.from_sha});
          if constexpr (std::is_same_v<Sub, BaselinePinArgs>) add("sha", {sub.sha});
          if constexpr (std::is_same_v<Sub, BaselineShowArgs>) add("reference", {sub.reference});
          if constexpr (std::is_same_v<Sub, BaselineDiffArgs>) {
            add("sha_a", {sub.sha_a});
            add("sha_b", {sub.sha_b});
          }
        },
        args->command);
  }
  return words;
}

// Parses and converts the generated line: nullopt when every word arrived
// as generated, otherwise what went wrong, with the line.
inline std::optional<std::string> check_generated_command_line(const GeneratedCommandLine& line) {
  std::string shown;
  for (const std::string& word : line.args) shown += "[" + word + "] ";
  const ParseOutcome outcome = parse_command_line(line.args);
  if (outcome.kind != ParseOutcome::Kind::Matches) {
    return "not parsed: " + shown + "-> " + outcome.message;
  }
  const ArgMatches* leaf = &outcome.matches;
  while (leaf->subcommand) leaf = leaf->subcommand.get();
  if (leaf->values != line.expected) return "values differ from the generated ones: " + shown;

  const auto cli = command_from_matches(outcome.matches);
  // Values drawn each on its own may make no sense together (a minimum above
  // a maximum): the words arrived, and the command refuses the record.
  if (!cli && cli.error().kind == ConversionError::Kind::Refused) return std::nullopt;
  if (!cli) return "not converted: " + shown + "-> " + cli.error().message;
  std::map<std::string, std::vector<std::string>, std::less<>> positionals;
  for (const std::string& id : line.positional_ids) {
    if (const auto found = line.expected.find(id); found != line.expected.end()) {
      positionals.insert(*found);
    }
  }
  if (positional_words_of(*cli) != positionals) {
    return "the record's words differ from the generated ones: " + shown;
  }
  return std::nullopt;
}

}  // namespace korvex::testing
