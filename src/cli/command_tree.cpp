#include "cli/command_tree.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "korvex_version.h"
#include "records/text_width.h"

namespace korvex {
namespace {

// One command as set up in the parser, with the parser's option for each of
// its arguments.
struct BuiltCommand {
  const CommandDefinition* definition = nullptr;
  CLI::App* app = nullptr;
  std::vector<std::pair<const ArgumentDefinition*, CLI::Option*>> options{};
  std::vector<BuiltCommand> subcommands{};
};

CLI::Option* add_argument(CLI::App& app, const ArgumentDefinition& arg) {
  CLI::Option* option = nullptr;
  if (!arg.takes_value()) {
    option = app.add_flag(std::string(arg.long_name));
    // "--json=false" would otherwise count as the flag being given.
    option->disable_flag_override();
  } else {
    option = app.add_option(std::string(arg.positional() ? arg.id : arg.long_name));
    option->type_name(std::string(arg.value_name));
    if (arg.multiple) {
      option->expected(arg.required ? 1 : 0, CLI::detail::expected_max_vector_size);
      option->allow_extra_args();
    }
    if (arg.kind != ValueKind::Text) {
      const ValueKind kind = arg.kind;
      option->check(CLI::Validator(
          [kind](std::string& value) { return value_rejection(kind, value).value_or(""); }, "",
          ""));
    }
  }
  option->description(std::string(arg.help));
  if (arg.required) option->required();
  return option;
}

BuiltCommand build_command(CLI::App& app, const CommandDefinition& definition);

CLI::App* add_subcommand(CLI::App& parent, const CommandDefinition& definition) {
  // The parser refuses ":" in a name when the subcommand is created, but
  // takes it as a new name afterwards.
  std::string creation_name(definition.name);
  std::replace(creation_name.begin(), creation_name.end(), ':', '-');
  CLI::App* app = parent.add_subcommand(creation_name, std::string(definition.about));
  if (creation_name != definition.name) app->name(std::string(definition.name));
  for (const std::string_view alias : definition.hidden_aliases) app->alias(std::string(alias));
  return app;
}

BuiltCommand build_command(CLI::App& app, const CommandDefinition& definition) {
  BuiltCommand built{.definition = &definition, .app = &app};
  for (const ArgumentDefinition& arg : definition.args) {
    built.options.emplace_back(&arg, add_argument(app, arg));
  }
  if (definition.subcommands.empty()) return built;

  // At most one subcommand per level, so that a later word spelled like a
  // subcommand ("analyze ci") is a positional argument; a missing one is
  // detected after the parse.
  app.require_subcommand(0, 1);
  for (const CommandDefinition& subcommand : definition.subcommands) {
    built.subcommands.push_back(build_command(*add_subcommand(app, subcommand), subcommand));
  }
  const CommandDefinition& help = help_command_definition();
  built.subcommands.push_back(build_command(*add_subcommand(app, help), help));
  return built;
}

struct CommandTree {
  std::unique_ptr<CLI::App> app;
  BuiltCommand root;
};

CommandTree build_command_tree(const std::string& program_name) {
  CommandTree tree;
  const CommandDefinition& definition = korvex_command_definition();
  tree.app = std::make_unique<CLI::App>(std::string(definition.about), program_name);
  tree.app->set_help_flag("-h,--help", std::string(kHelpFlagHelp));
  tree.app->set_version_flag("-V,--version", fmt::format("korvex {}", kKorvexVersion),
                             std::string(kVersionFlagHelp));
  tree.root = build_command(*tree.app, definition);
  return tree;
}

// The commands the parse chose, from the top level down.
std::vector<const BuiltCommand*> chosen_path(const BuiltCommand& root) {
  std::vector<const BuiltCommand*> path{&root};
  while (true) {
    const std::vector<CLI::App*> chosen = path.back()->app->get_subcommands();
    if (chosen.empty()) return path;
    const auto& candidates = path.back()->subcommands;
    const auto found = std::find_if(candidates.begin(), candidates.end(),
                                    [&](const BuiltCommand& c) { return c.app == chosen.front(); });
    if (found == candidates.end()) return path;
    path.push_back(&*found);
  }
}

std::vector<std::string> names_of(const std::vector<const BuiltCommand*>& path,
                                  const std::string& program_name) {
  std::vector<std::string> names{program_name};
  for (std::size_t index = 1; index < path.size(); ++index) {
    names.emplace_back(path[index]->definition->name);
  }
  return names;
}

ArgMatches matches_of(const BuiltCommand& command) {
  ArgMatches matches;
  for (const auto& [arg, option] : command.options) {
    if (option->count() == 0) continue;
    matches.values[std::string(arg->id)] =
        arg->takes_value() ? option->results() : std::vector<std::string>{};
  }
  return matches;
}

ArgMatches matches_of_path(const std::vector<const BuiltCommand*>& path, std::size_t depth = 0) {
  ArgMatches matches = matches_of(*path[depth]);
  if (depth + 1 < path.size()) {
    matches.subcommand_name = std::string(path[depth + 1]->definition->name);
    matches.subcommand = std::make_unique<ArgMatches>(matches_of_path(path, depth + 1));
  }
  return matches;
}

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

// `help` followed by subcommand names: the help of the command they name,
// below the command that `help` belongs to.
ParseOutcome resolve_help_request(const std::vector<const BuiltCommand*>& path,
                                  const std::string& program_name) {
  std::vector<const BuiltCommand*> owner_path(path.begin(), path.end() - 1);
  std::vector<std::string> names = names_of(owner_path, program_name);
  const CommandDefinition* command = owner_path.back()->definition;
  const CLI::Option* words = path.back()->options.front().second;
  for (const std::string& word : words->results()) {
    const CommandDefinition* subcommand = command->find_subcommand(word);
    // Every command with subcommands also has the `help` subcommand.
    if (subcommand == nullptr && !command->subcommands.empty() &&
        help_command_definition().has_name(word)) {
      subcommand = &help_command_definition();
    }
    if (subcommand == nullptr) {
      return usage_error(fmt::format("the subcommand '{}' wasn't recognized", word));
    }
    command = subcommand;
    names.emplace_back(command->name);
  }
  return help_outcome(ParseOutcome::Kind::Help, *command, std::move(names));
}

bool is_option_word(std::string_view word) {
  if (word.size() < 2 || word[0] != '-' || word == "--") return false;
  // "-5" is a negative number, which the parser takes as a positional word.
  return !(word[1] >= '0' && word[1] <= '9');
}

std::string_view option_name_part(std::string_view word) {
  return word.substr(0, word.find('='));
}

// Walks down to the chosen command: at each level the first word that is
// not a flag names the subcommand. Gives that command, which has no
// subcommands, with `index` at its first word; nullptr when the words name
// none.
const CommandDefinition* leaf_command(const std::vector<std::string>& args,
                                      const CommandDefinition& root, std::size_t& index) {
  const CommandDefinition* command = &root;
  index = 1;
  while (!command->subcommands.empty()) {
    while (index < args.size() && is_option_word(args[index])) ++index;
    if (index >= args.size() || args[index] == "--") return nullptr;
    const CommandDefinition* next = command->find_subcommand(args[index]);
    if (next == nullptr && help_command_definition().has_name(args[index])) {
      next = &help_command_definition();
    }
    if (next == nullptr) return nullptr;
    command = next;
    ++index;
  }
  return command;
}

// The number of positional arguments before the command's trailing list,
// or nullopt when it has no trailing list.
std::optional<std::size_t> positionals_before_trailing(const CommandDefinition& command) {
  std::size_t leading = 0;
  for (const ArgumentDefinition& arg : command.args) {
    if (!arg.positional()) continue;
    if (arg.trailing) return leading;
    ++leading;
  }
  return std::nullopt;
}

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

std::optional<std::string> missing_option_value(const std::vector<std::string>& args,
                                                const CommandDefinition& root) {
  std::size_t index = 0;
  const CommandDefinition* command = leaf_command(args, root, index);
  if (command == nullptr) return std::nullopt;
  const auto leading_positionals = positionals_before_trailing(*command);
  std::size_t positionals = 0;
  for (; index < args.size(); ++index) {
    const std::string& word = args[index];
    if (word == "--") return std::nullopt;
    if (!is_option_word(word)) {
      // The rest of the line belongs to a trailing list once it has started.
      if (leading_positionals && positionals >= *leading_positionals) return std::nullopt;
      ++positionals;
      continue;
    }
    const ArgumentDefinition* option = command->find_option(option_name_part(word));
    if (option == nullptr || !option->takes_value() || word.find('=') != std::string::npos ||
        index + 1 >= args.size()) {
      continue;
    }
    const std::string& value = args[++index];
    // "-" alone is a value (standard input, by convention).
    const bool looks_like_option = value.size() > 1 && value[0] == '-';
    if (looks_like_option && !option->hyphen_values) {
      return fmt::format("{}: 1 required {} missing", option->long_name, option->value_name);
    }
  }
  return std::nullopt;
}

std::vector<std::string> arrange_positional_words(std::vector<std::string> args,
                                                  const CommandDefinition& root) {
  std::size_t index = 0;
  const CommandDefinition* command = leaf_command(args, root, index);
  if (command == nullptr) return args;
  const auto trailing_after = positionals_before_trailing(*command);
  const bool has_trailing = trailing_after.has_value();
  const std::size_t leading_positionals = trailing_after.value_or(0);

  const std::size_t command_start = index;
  std::vector<std::string> option_words;
  std::vector<std::string> positional_words;
  bool rearrange = false;
  for (; index < args.size(); ++index) {
    const std::string& word = args[index];
    if (word == "--") {
      rearrange = true;
      positional_words.insert(positional_words.end(), args.begin() + index + 1, args.end());
      break;
    }
    if (is_option_word(word)) {
      option_words.push_back(word);
      const ArgumentDefinition* option = command->find_option(option_name_part(word));
      const bool value_follows = option != nullptr && option->takes_value() &&
                                 word.find('=') == std::string::npos && index + 1 < args.size();
      if (value_follows) option_words.push_back(args[++index]);
      continue;
    }
    if (has_trailing && positional_words.size() >= leading_positionals) {
      rearrange = true;
      positional_words.insert(positional_words.end(), args.begin() + index, args.end());
      break;
    }
    positional_words.push_back(word);
  }
  if (!rearrange) return args;

  std::vector<std::string> arranged(args.begin(), args.begin() + command_start);
  arranged.insert(arranged.end(), option_words.begin(), option_words.end());
  arranged.emplace_back("--");
  arranged.insert(arranged.end(), positional_words.begin(), positional_words.end());
  return arranged;
}

ParseOutcome parse_command_line(const std::vector<std::string>& args) {
  const std::string program_name = program_name_of(args);
  for (std::size_t index = 1; index < args.size(); ++index) {
    if (!is_valid_utf8(args[index])) {
      return usage_error("Invalid UTF-8 was detected in one or more arguments");
    }
  }

  const CommandDefinition& definition = korvex_command_definition();
  if (auto message = missing_option_value(args, definition)) return usage_error(*message);
  std::vector<std::string> words = arrange_positional_words(args, definition);
  // The parser takes the words without the program name, last word first.
  std::vector<std::string> reversed(words.rbegin(), words.rend());
  if (!reversed.empty()) reversed.pop_back();

  CommandTree tree = build_command_tree(program_name);
  try {
    tree.app->parse(std::move(reversed));
  } catch (const CLI::CallForHelp&) {
    const auto path = chosen_path(tree.root);
    return help_outcome(ParseOutcome::Kind::Help, *path.back()->definition,
                        names_of(path, program_name));
  } catch (const CLI::CallForAllHelp&) {
    const auto path = chosen_path(tree.root);
    return help_outcome(ParseOutcome::Kind::Help, *path.back()->definition,
                        names_of(path, program_name));
  } catch (const CLI::CallForVersion&) {
    ParseOutcome outcome;
    outcome.kind = ParseOutcome::Kind::Version;
    return outcome;
  } catch (const CLI::ParseError& error) {
    return usage_error(error.what());
  }

  const auto path = chosen_path(tree.root);
  const BuiltCommand& chosen = *path.back();
  if (chosen.definition == &help_command_definition()) {
    return resolve_help_request(path, program_name);
  }
  if (!chosen.definition->subcommands.empty()) {
    return help_outcome(ParseOutcome::Kind::MissingSubcommand, *chosen.definition,
                        names_of(path, program_name));
  }
  ParseOutcome outcome;
  outcome.kind = ParseOutcome::Kind::Matches;
  outcome.matches = matches_of_path(path);
  return outcome;
}

}  // namespace korvex
