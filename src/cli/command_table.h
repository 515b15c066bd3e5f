#pragma once

// The program's commands as the framework sees them: one entry per command,
// built from what the command's folder exports (its definition, the reader of
// its argument record and its handler). The parser and the help are set up
// from the entries' definitions, and the chosen command's record is read and
// run through its entry, so the framework knows no command and a new command
// is one folder and one line in the table.

#include <any>
#include <span>
#include <string_view>
#include <type_traits>

#include "cli/command_definitions.h"
#include "cli/field_reader.h"

namespace korvex {

struct CommandEntry {
  // The command's name, hidden aliases, about text, and arguments or
  // subcommands.
  CommandDefinition (*definition)();
  // Reads the command's argument record from the matches of the command.
  std::any (*read)(FieldReader&);
  // Runs the command with the record that `read` gave: prints its output and
  // failures, and returns the exit code.
  int (*run)(const std::any& args);
};

// The entry of a command from its definition, its reader (`Args
// read(FieldReader&)`) and its handler (`int run(const Args&)`).
template <auto Read, auto Run>
constexpr CommandEntry command_entry(CommandDefinition (*definition)()) {
  using Args = std::invoke_result_t<decltype(Read), FieldReader&>;
  return {definition, [](FieldReader& r) -> std::any { return Read(r); },
          [](const std::any& args) -> int { return Run(std::any_cast<const Args&>(args)); }};
}

// The commands in the order of the help listing; the table is in
// src/commands/command_table.cpp.
std::span<const CommandEntry> command_table();

// What the top-level help says of the program: its about text and its
// after-help line; beside the table.
struct ProgramDescription {
  std::string_view about;
  std::string_view after_help;
};
ProgramDescription program_description();

}  // namespace korvex
