#include "cli/main.h"

#include <algorithm>
#include <exception>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "cli/command_conversion.h"
#include "cli/command_definitions.h"
#include "cli/command_tree.h"
#include "cli/help_text.h"
#include "korvex_version.h"
#include "system/cancellation.h"
#include "system/console.h"
#include "system/os_error.h"

namespace korvex {
namespace {

enum class Stream { Output, Error };

// Prints a block of lines in one write; the block's final line break is the
// one that the console helpers add.
void print_block(std::string_view text, Stream stream) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (stream == Stream::Output) {
    print_line(text);
  } else {
    print_error_line(text);
  }
}

// Help and version go to standard output with 0, every other parse failure
// to standard error with 2.
int report_parse_failure(const ParseOutcome& outcome) {
  switch (outcome.kind) {
    case ParseOutcome::Kind::Help:
      print_block(render_help(*outcome.command, outcome.command_path), Stream::Output);
      return 0;
    case ParseOutcome::Kind::Version:
      print_line(fmt::format("korvex {}", kKorvexVersion));
      return 0;
    case ParseOutcome::Kind::MissingSubcommand:
      print_block(render_help(*outcome.command, outcome.command_path), Stream::Error);
      return 2;
    case ParseOutcome::Kind::UsageError:
    case ParseOutcome::Kind::Matches:
      break;
  }
  print_block(outcome.message, Stream::Error);
  return 2;
}

// The deepest command that the matches chose, and its path from the program
// name down: the command whose usage a conversion failure concerns.
const CommandDefinition& chosen_command(const ArgMatches& matches, std::vector<std::string>& path) {
  const CommandDefinition* command = &korvex_command_definition();
  for (const ArgMatches* level = &matches; level->subcommand; level = level->subcommand.get()) {
    const auto& subcommands = command->subcommands;
    const auto next = std::find_if(subcommands.begin(), subcommands.end(),
                                   [&](const CommandDefinition& candidate) {
                                     return candidate.name == level->subcommand_name;
                                   });
    if (next == subcommands.end()) break;
    command = &*next;
    path.emplace_back(command->name);
  }
  return *command;
}

// A conversion failure is reported like a usage error, with the usage line
// of the command it concerns.
int report_conversion_failure(const ConversionError& error, const ArgMatches& matches,
                              const std::string& program_name) {
  std::vector<std::string> path = {program_name};
  const CommandDefinition& command = chosen_command(matches, path);
  print_block(fmt::format("{}\n{}\nRun with --help for more information.", error.message,
                          render_usage_line(command, path)),
              Stream::Error);
  return 2;
}

// A command whose output could not be written has failed, whatever it
// decided: a script would otherwise take the missing output for a result.
int checked_output(int code) {
  const int error = take_output_write_error();
  if (error == 0) return code;
  print_error_line(
      style_text(fmt::format("Error: could not write to standard output: {}", os_error_text(error)),
                 Style::Red));
  return 1;
}

int run(const std::vector<std::string>& args) {
  const ParseOutcome outcome = parse_command_line(args);
  if (outcome.kind != ParseOutcome::Kind::Matches) return report_parse_failure(outcome);
  const auto cli = command_from_matches(outcome.matches);
  if (!cli) return report_conversion_failure(cli.error(), outcome.matches, program_name_of(args));
  return checked_output(cli->command->run(cli->args));
}

}  // namespace

int run_command_line(std::vector<std::string> args) {
  int code = 1;
  // A failed write left over from an earlier call in this process is not this command's.
  take_output_write_error();
  try {
    code = run(args);
  } catch (const CommandCancelled& cancelled) {
    // Ended as a signal would have ended it, with nothing more to say.
    code = 128 + cancelled.signal();
  } catch (const std::bad_alloc&) {
    print_error_line(style_text("Error: out of memory", Style::Red));
  } catch (const std::exception& error) {
    print_error_line(style_text(fmt::format("Error: {}", error.what()), Style::Red));
  }
  flush_output();
  return code;
}

}  // namespace korvex
